// A pixel's colour as every picture writer stores it: 8 bits a channel.
#pragma once

#include <cstdint>

#include "Image/Color.h"

// In memory blue, green, red: a canvas row is a BMP row as it stands.
struct PixelBytes {
    std::uint8_t b;
    std::uint8_t g;
    std::uint8_t r;

    PixelBytes() = default;
    constexpr PixelBytes(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_) : b(b_), g(g_), r(r_) {}

    friend bool operator==(const PixelBytes&, const PixelBytes&) = default;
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
