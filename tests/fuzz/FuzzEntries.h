// The fuzz targets' entry points. Each libFuzzer target (fuzz_<name>.cpp) is
// a thin wrapper around one of them, and the corpus replay test calls the same
// functions on every committed input, so a regression input fails in every
// build, not only in the fuzz one. Each returns 0, or -1 for an input that is
// passed over; a fault aborts (or is a sanitizer report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Mesh;

namespace fuzzentry {

// Creates the model reader's scratch directory (removed at exit); call once
// before obj_reader.
void obj_reader_init();
int obj_reader(const std::uint8_t* data, std::size_t size);
int mtl_reader(const std::uint8_t* data, std::size_t size);
int render(const std::uint8_t* data, std::size_t size);
int command_line(const std::uint8_t* data, std::size_t size);
int job_line(const std::uint8_t* data, std::size_t size);
int stl_reader(const std::uint8_t* data, std::size_t size);
int ply_reader(const std::uint8_t* data, std::size_t size);
int off_reader(const std::uint8_t* data, std::size_t size);
int gltf_reader(const std::uint8_t* data, std::size_t size);
int texture_file(const std::uint8_t* data, std::size_t size);
int general_answer(const std::uint8_t* data, std::size_t size);
int short_number(const std::uint8_t* data, std::size_t size);

// Reads the input as a model file of the format of `suffix` (model_file.cpp).
int model_file(const std::string& suffix, const std::uint8_t* data, std::size_t size);

// Reads every corner's colour of a mesh that has colours; aborts unless it
// holds one for each point (or, with face colours, each face).
void touch_colours(const Mesh& mesh);

}  // namespace fuzzentry
