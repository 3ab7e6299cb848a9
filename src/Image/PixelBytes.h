// A pixel's colour as every picture writer stores it: 8 bits a channel.
#pragma once

#include <cstdint>
#include <cstring>

#include "Image/Color.h"

struct PixelBytes {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
};

// One channel as a byte: clamped value times 255, truncated toward zero.
// Not-a-number passes clamp unchanged and is written as 0.
inline std::uint8_t channel_byte(double c) {
    if (!(c == c)) {
        return 0;
    }
    return static_cast<std::uint8_t>(c * 255.0);
}

// The pixel's clamped channels as bytes.
inline PixelBytes pixel_bytes(const Color& pixel) {
    const Color c = pixel.clamp();
    return {channel_byte(c.r), channel_byte(c.g), channel_byte(c.b)};
}

// pixel_bytes for pixels in writing order, where runs of equal pixels (a
// background) are common: a pixel equal bit for bit to the one before it
// takes the same bytes without converting them again.
class PixelBytesInOrder {
public:
    PixelBytes operator()(const Color& pixel) {
        if (!seen || std::memcmp(&pixel, &last, sizeof(Color)) != 0) {
            last = pixel;
            bytes = pixel_bytes(pixel);
            seen = true;
        }
        return bytes;
    }

private:
    Color last;
    PixelBytes bytes{0, 0, 0};
    bool seen = false;
};
