// The glTF library as this program builds it: no image decoding and no file
// access of its own (the reader hands it files through callbacks). Every file
// that uses the library includes it through here, so that all see the same
// declarations.
#pragma once

#include <fstream>  // its writer needs it, and does not include it without file access

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>
