// The outline rules over canvas-sized buffers: the material-bounds outline
// over depth and material alone, and the lines of line art.
#pragma once

#include <cstdint>
#include <vector>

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

// The lines of a frame, marked in a canvas-sized mask and then inked.
// Every rule puts its line on the farther of two edge neighbours, so that a
// line never eats into the nearer shape, and records in the mark which
// neighbours were the nearer ones (the low four bits, one per edge
// neighbour), so that a wide line grows away from them; the material rule
// also records that it was a material change. Each rule decides a pixel from
// the buffers alone and adds its bits to the mark, so row ranges can be
// marked concurrently and the rules can share one mask. Every line lies on
// a surface or next to one: with `tiles`, pixels far from every flagged
// tile are passed over (and stay unmarked, or uninked).

// The bits of a mark: towards +x, -x, +y and -y, then the material bit.
constexpr std::uint8_t mark_towards_x_plus = 0x01;
constexpr std::uint8_t mark_towards_x_minus = 0x02;
constexpr std::uint8_t mark_towards_y_plus = 0x04;
constexpr std::uint8_t mark_towards_y_minus = 0x08;
constexpr std::uint8_t mark_towards = 0x0F;
constexpr std::uint8_t mark_material = 0x10;

// The material rule of material_bounds.
void material_lines(const Array2D<double>& depth_buffer,
                    const Array2D<const Material*>& material_buffer, Array2D<std::uint8_t>& lines,
                    int first_row, int end_row, const Tiles* tiles = nullptr);

// One band's own pixels, for the material rule marked band by band: row r
// of the buffers holds canvas row first_row + r, of the rows [first_row,
// end_row). The pixels of the band's touched tiles (`tile` pixels across;
// the last may be narrower) hold their surfaces, and so do the two columns
// either side of each run of touched tiles, as background (null material,
// infinite depth); no other pixel is read, and every other one is
// background.
struct BandPixels {
    const Array2D<double>& depth;
    const Array2D<const Material*>& material;
    int first_row;
    int end_row;
    const std::vector<std::uint8_t>& touched;
    int tile;
};

// material_lines over the pairs of edge neighbours that both lie in the
// band's rows. The marks are ORed in atomically: the band's outer rows take
// marks from material_lines_between too, on another thread.
void material_lines_in_band(const BandPixels& band, Array2D<std::uint8_t>& lines);

// material_lines over the pairs of the last row of `lower` and the first row
// of `upper`, the band above it (canvas rows y and y + 1); here only the
// touched tiles' pixels need hold their surfaces.
void material_lines_between(const BandPixels& lower, const BandPixels& upper,
                            Array2D<std::uint8_t>& lines);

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
// `width` pixels wide, grown over the farther side: a pixel within width - 1
// of a marked one and not towards any of the mark's nearer neighbours (a
// half disc beyond the mark, so that a line is as wide wherever which pixel
// of the pair is farther flips, ends are round and corners have no gaps)
// takes the colour too, unless it is nearer than that marked pixel by more
// than `gap`. A contour or crease mark with no other mark among its eight
// neighbours is speckle and is not painted; material marks always are, so
// width 1 paints exactly the marked pixels of material lines. Painted pixels
// are marked 1 in `drawn` when that is given.
void ink(Image& canvas, const Array2D<std::uint8_t>& lines, const Array2D<double>& depth_buffer,
         int width, double gap, const Color& colour, Array2D<std::uint8_t>* drawn, int first_row,
         int end_row, const Tiles* tiles = nullptr);

}  // namespace outline
