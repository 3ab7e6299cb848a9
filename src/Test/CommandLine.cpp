#include "Test/CommandLine.h"
