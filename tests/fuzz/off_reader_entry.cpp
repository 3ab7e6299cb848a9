// OFF models from arbitrary bytes, through the model reader's seam (model_file.cpp).
#include "FuzzEntries.h"

int fuzzentry::off_reader(const std::uint8_t* data, std::size_t size) {
    return model_file("off", data, size);
}
