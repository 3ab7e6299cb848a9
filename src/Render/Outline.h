// The outline rules over canvas-sized buffers: the material-bounds outline
// over depth and material alone, and the lines of line art.
#pragma once

#include <cstdint>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Render/Tiles.h"

namespace outline {

// With `drawn`, every pixel blackened is also marked 1 there. Only the rows
// [first_row, end_row) are visited (all rows when end_row is -1); each pixel
// is decided from the buffers alone, so row ranges can be outlined
// concurrently.
void material_bounds(Image& canvas, const Array2D<double>& depth_buffer,
                     const Array2D<const Material*>& material_buffer,
                     Array2D<std::uint8_t>* drawn = nullptr, int first_row = 0, int end_row = -1);

// The lines of a frame, marked 1 in a canvas-sized mask and then inked.
// Every rule puts its line on the farther of two edge neighbours, so that a
// line never eats into the nearer shape; each decides a pixel from the
// buffers alone, so row ranges can be marked concurrently. Every line lies on
// a surface or next to one: with `tiles`, pixels far from every flagged
// tile are passed over (and stay unmarked, or uninked).

// The material rule of material_bounds.
void material_lines(const Array2D<double>& depth_buffer,
                    const Array2D<const Material*>& material_buffer, Array2D<std::uint8_t>& lines,
                    int first_row, int end_row, const Tiles* tiles = nullptr);

// Contours: a pixel gets a line where an edge neighbour's surface passes in
// front of it: the pixel is background and the neighbour a surface, or the
// neighbour is nearer than the pixel's own plane (its depth and unit normal)
// predicts by more than `gap` pixels, and more than the plane rises over the
// 2/3 of a pixel each way by which each of two partly covered pixels' depths
// may stand off its point. The comparison is made multiplied out by the
// normal's z, so that a plane seen edge-on predicts nothing and gives no
// line, and a not-a-number normal gives none either.
void depth_contours(const Array2D<double>& depth_buffer, const Array2D<Vec3>& normal_buffer,
                    const Array2D<const Material*>& material_buffer, double gap,
                    Array2D<std::uint8_t>& lines, int first_row, int end_row,
                    const Tiles* tiles = nullptr);

// Creases: a surface pixel gets a line where a nearer surface neighbour's
// unit normal differs from its own by more than the crease angle (their dot
// product below `crease_cos`).
void creases(const Array2D<double>& depth_buffer, const Array2D<Vec3>& normal_buffer,
             const Array2D<const Material*>& material_buffer, double crease_cos,
             Array2D<std::uint8_t>& lines, int first_row, int end_row,
             const Tiles* tiles = nullptr);

// Paints the marked pixels of the rows [first_row, end_row) in `colour`,
// `width` pixels wide: a pixel within width - 1 of a marked one (a disc, so
// lines get round ends and no gaps at corners) takes the colour too, unless
// it is nearer than that marked pixel by more than `gap`. Width 1 paints
// exactly the marked pixels. Painted pixels are marked 1 in `drawn` when
// that is given.
void ink(Image& canvas, const Array2D<std::uint8_t>& lines, const Array2D<double>& depth_buffer,
         int width, double gap, const Color& colour, Array2D<std::uint8_t>* drawn, int first_row,
         int end_row, const Tiles* tiles = nullptr);

}  // namespace outline
