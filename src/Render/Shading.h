// How surfaces are filled: the toon bands of light_fragment, other bands, a
// shadow colour, or no shading at all. The default style is light_fragment
// itself, bit for bit.
#pragma once

#include <optional>
#include <vector>

#include "Render/Render.h"

namespace shading {

enum class Fill {
    TOON,   // banded diffuse shade and the specular term
    FLAT,   // each material's diffuse colour, unlit
    WHITE,  // white paper
    NONE,   // nothing: the background shows, or transparency
};

// Diffuse levels: levels[0] below thresholds[0], levels[k] from
// thresholds[k - 1] on, of the light's alignment; one more level than
// thresholds, and the thresholds increasing.
struct Bands {
    std::vector<double> levels;
    std::vector<double> thresholds;
};

// The most levels --bands and --band-levels give.
constexpr int max_bands = 16;

// n levels evenly spaced up to the upper band of two-band shading (0.8),
// each taken where the alignment is nearer to it than to its neighbours:
// n = 2 is two-band shading's 0.4 and 0.8 with their threshold 0.6.
Bands even_bands(int n);

struct Style {
    Fill fill = Fill::TOON;
    std::optional<Bands> bands;   // none: two-band shading
    std::optional<Color> shadow;  // the colour that the darker bands tend to

    bool plain() const { return fill == Fill::TOON && !bands && !shadow; }
};

// The colour of a covered pixel under the style (not for Fill::NONE, which
// draws no surface).
Color shade(const Vec3& loc, const Vec3& normal, const Material& mat,
            const std::vector<SunLight>& lights, const Style& style);

}  // namespace shading
