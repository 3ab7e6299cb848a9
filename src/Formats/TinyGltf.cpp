// The glTF library's code, built once here: Debian ships it as a header.
#define TINYGLTF_IMPLEMENTATION
#include "Formats/GltfLibrary.h"
