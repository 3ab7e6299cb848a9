// PLY models from arbitrary bytes, through the model reader's seam (model_file.cpp).
#include "FuzzEntries.h"

int fuzzentry::ply_reader(const std::uint8_t* data, std::size_t size) {
    return model_file("ply", data, size);
}
