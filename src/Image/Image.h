// The canvas (`Image`) and the renderer's typed per-pixel buffers (`Array2D`).
//
// Both address element (x, y) at index y * width + x in one contiguous
// allocation. Row 0 is the bottom row of the written picture.
//
// The canvas holds each pixel as the three bytes every picture writer
// stores (PixelBytes), converted when the pixel is set: the renderer sets a
// pixel's colour and never reads it back, so converting early gives the
// same bytes as converting when writing, in an eighth of the memory. That
// memory is most of a large picture's cost: fresh pages cost more to come
// by than the drawing that fills them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <type_traits>

#include "Base/PageMemory.h"
#include "Image/Color.h"
#include "Image/PixelBytes.h"

template <typename T>
class Array2D;

// The alpha of a coverage mark: 0 and 1 mean not drawn and drawn (alpha 0
// and 255); a mark from 2 up is the alpha itself, for pixels that a line
// covers in part.
inline std::uint8_t alpha_of(std::uint8_t mark) {
    return mark <= 1 ? static_cast<std::uint8_t>(mark * 255) : mark;
}

class Image {
public:
    int width;
    int height;

    // A width x height canvas, every pixel black (from fresh zero pages, not
    // a pass that writes them). Sizes are not validated; callers pass values
    // >= 0.
    Image(int width_, int height_);
    Image(const Image& other);
    Image& operator=(const Image& other);
    ~Image() = default;

    PixelBytes& operator()(int x, int y) { return pixels[index(x, y)]; }
    const PixelBytes& operator()(int x, int y) const { return pixels[index(x, y)]; }

    // The pixel becomes the colour's bytes (pixel_bytes).
    void set(int x, int y, const Color& c) { pixels[index(x, y)] = pixel_bytes(c); }
    // Pixels [x0, x1) of row y become the colour's bytes.
    void fill(int y, int x0, int x1, const Color& c);
    void fill(int y, int x0, int x1, PixelBytes bytes);
    void clear(const Color& c);

    // Uncompressed 24-bit BMP and 32-bit TGA, and 8-bit RGB or RGBA PNG,
    // written from the stream's current position. The stream is neither
    // flushed nor closed; its state tells the caller whether every byte was
    // written. The TGA header stores width and height in 16 bits: callers keep
    // both at most 65535 (the command line enforces it).
    //
    // With a canvas-sized `coverage`, the pixels it marks 0 get alpha 0 (the
    // TGA's fourth byte; PNG then has an alpha channel), those it marks 1
    // alpha 255 and the others their mark as alpha (alpha_of). Without it
    // every pixel is opaque and the PNG has no alpha channel.
    void write_BMP(std::ostream& s) const;
    void write_TGA(std::ostream& s, const Array2D<std::uint8_t>* coverage = nullptr) const;
    void write_PNG(std::ostream& s, const Array2D<std::uint8_t>* coverage = nullptr) const;

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }

    page_memory::Block storage;  // all-zero bytes are black pixels
    PixelBytes* pixels;
};

// A width x height grid of T for per-pixel buffers, of plain element types
// (numbers, pointers, vectors). Every element starts as all-zero bytes, from
// fresh zero pages: 0.0, a null pointer, the zero vector. Buffers are large
// and the renderer never copies one, so copying is disabled.
template <typename T>
class Array2D {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    int width;
    int height;

    Array2D(int width_, int height_)
        : width(width_), height(height_), storage(size(), sizeof(T)), values(start(storage)) {}
    Array2D(const Array2D&) = delete;
    Array2D& operator=(const Array2D&) = delete;
    ~Array2D() = default;

    T& operator()(int x, int y) { return values[index(x, y)]; }
    const T& operator()(int x, int y) const { return values[index(x, y)]; }

    void clear(const T& val) {
        const std::size_t n = size();
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = val;
        }
    }

    std::size_t size() const {
        return static_cast<std::size_t>(width > 0 ? width : 0) *
               static_cast<std::size_t>(height > 0 ? height : 0);
    }
    T* data() { return values; }
    const T* data() const { return values; }

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }

    static T* start(const page_memory::Block& block) {
        return std::launder(static_cast<T*>(block.data()));
    }

    page_memory::Block storage;
    T* values;
};
