// Textures in the frame: the colour a texture gives a texture coordinate,
// and the material a pixel is shaded with where its surface is textured.
#pragma once

#include "Geometry/Geometry.h"
#include "Image/Color.h"
#include "Mesh/Mesh.h"

namespace texturing {

// The colour of the map's texels at (u, v), after the map's scale and
// offset: texel centres at (i + 0.5) / size, bilinear between the four
// nearest, repeating (or, with clamp, the edge texels continuing outward).
// Each texel is its value over the file's full value. A coordinate that is
// not finite reads as 0.
Color lookup(const TextureMap& map, const Texels& texels, Point2 uv);

// True when the material's faces take their colour from a texture that was
// read.
inline bool textured(const Material* material) {
    return material != nullptr && material->diffuse_map != nullptr &&
           material->diffuse_map->texels != nullptr;
}

// The material with the texture's colour in place of its diffuse colour and
// the ambient colour following it: per channel, texel x (Ka / Kd) where Kd's
// channel is above 0, texel x Ka where it is not, plus the emissive colour.
// Specular and shininess stay.
Material shaded_with(const Material& material, const Color& texel);

}  // namespace texturing
