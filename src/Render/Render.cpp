/*
 * Defines the shared view direction; the included extern declaration gives this const external
 * linkage.
 */
#include "Render/Render.h"

const Vec3 eye(0.0, 0.0, 1.0);
