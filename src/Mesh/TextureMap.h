// A material's diffuse texture as the model names it, and, once the render
// job has read the file, its texels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Geometry/Geometry.h"
#include "Image/TextureFile.h"

struct TextureMap {
    std::string file;    // as the model writes it, separators included
    std::string folder;  // where a relative file is looked for first; empty: the model's
    // The file's bytes when the model holds them (a GLB's images, data URIs).
    std::shared_ptr<const std::vector<std::uint8_t>> embedded;
    // Texture coordinates are looked up as (u * scale.x + offset.x, v * scale.y + offset.y),
    // or where the map turns them (glTF's KHR_texture_transform), with the scaled
    // coordinates (su, sv) turned first: (c su + s sv, c sv - s su) for turn (c, s),
    // the cosine and sine of the angle.
    Point2 offset{0.0, 0.0};
    Point2 scale{1.0, 1.0};
    Point2 turn{1.0, 0.0};
    bool clamp = false;   // the edge texels continue outward instead of the picture repeating
    bool v_down = false;  // v grows down the picture (glTF); OBJ's v grows up
    std::shared_ptr<const Texels> texels;  // null until the file is read
};

// The words of a "map_Kd" statement after the keyword: the options that
// change the lookup (-o, -s, -clamp) are read, every other one is passed
// over, and the last word is the file, in `folder`. Returns null when no
// file is named.
std::shared_ptr<const TextureMap> parse_map_statement(const std::vector<std::string>& words,
                                                      const std::string& folder = "");
