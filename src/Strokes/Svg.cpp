/*
 * Writes an optional raster image and the cells' polylines to the caller's stream as one SVG
 * document. write_svg puts down the image first and the lines after it, since SVG paints in
 * document order. It hands each cell to write_cell, which gathers the polylines by kind and passes
 * them to write_path, where each point goes through svg_point and then svg_number. No state is
 * kept between calls.
 */
#include "Strokes/Svg.h"

#include <cstdio>
#include <sstream>

namespace strokes {

Point2 svg_point(const Point2& p, const SvgCell& cell) {
    constexpr double sixth = 1.0 / 6.0;
    // The y axis is flipped: with top 0 and height 100, the point (0, 0) lands near (0.17, 99.83).
    return {cell.left + (p.x + sixth), cell.top + (cell.height - sixth - p.y)};
}

std::string svg_number(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f", value);
    std::string out = text;
    // Two decimals are printed, so the point stops this loop before whole digits: "100.00" becomes
    // "100." and then "100".
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    // A small negative such as -0.001 prints as "-0.00" and is stripped to "-0".
    return out == "-0" ? "0" : out;
}

std::string base64(const std::string& bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Missing bytes count as zero. The cast keeps a char of 0x80 or more from being
            // sign-extended over the bytes already in the group.
            group = group << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0U);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n bytes fill n + 1 digits and the rest is padding: "M" alone gives "TQ==".
            out += k <= n ? digits[(group >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return out;
}

namespace {

std::string hex_colour(const Color& colour) {
    const PixelBytes bytes = pixel_bytes(colour);
    char text[8];
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", bytes.r, bytes.g, bytes.b);
    return text;
}

void write_path(std::ostream& s, const Polyline& line, const SvgCell& cell) {
    s << "<path d=\"";
    for (std::size_t i = 0; i < line.points.size(); ++i) {
        const Point2 p = svg_point(line.points[i], cell);
        // Pairs after the L continue it as further line ends: "M 1 2 L 3 4 5 6".
        s << (i == 0   ? "M"
              : i == 1 ? " L"
                       : "")
          << ' ' << svg_number(p.x) << ' ' << svg_number(p.y);
    }
    s << (line.closed ? " Z" : "") << "\"/>\n";
}

void write_cell(std::ostream& s, const SvgCell& cell, const std::string& prefix) {
    const std::vector<Polyline>& lines = *cell.lines;
    // One pass a kind keeps each kind in a single group, opened at its first line so that a kind
    // without lines leaves none.
    for (int k = 0; k < kind_count; ++k) {
        const auto kind = static_cast<Kind>(k);
        bool opened = false;
        for (const Polyline& line : lines) {
            if (line.kind != kind) {
                continue;
            }
            if (!opened) {
                s << "<g id=\"" << prefix << kind_name(kind) << "\">\n";
                opened = true;
            }
            write_path(s, line, cell);
        }
        if (opened) {
            s << "</g>\n";
        }
    }
}

}  // namespace

void write_svg(std::ostream& s, int width, int height, const Image* fills,
               const Array2D<std::uint8_t>* coverage, const std::vector<SvgCell>& cells,
               double line_width, const Color& colour) {
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
      << " version=\"1.1\" width=\"" << width << "\" height=\"" << height << "\" viewBox=\"0 0 "
      << width << ' ' << height << "\">\n";
    if (fills != nullptr) {
        std::ostringstream png;
        fills->write_PNG(png, coverage);
        s << "<image id=\"fills\" x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height
          << "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,"
          << base64(png.str()) << "\"/>\n";
    }
    s << "<g id=\"lines\" fill=\"none\" stroke=\"" << hex_colour(colour) << "\" stroke-width=\""
      << svg_number(line_width) << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    for (std::size_t c = 0; c < cells.size(); ++c) {
        // Ids must be unique in the document, so with several cells each kind's id takes its
        // view's prefix, such as "view-2-".
        if (cells.size() == 1) {
            write_cell(s, cells[c], "");
            continue;
        }
        const std::string view = "view-" + std::to_string(c + 1);
        s << "<g id=\"" << view << "\">\n";
        write_cell(s, cells[c], view + "-");
        s << "</g>\n";
    }
    s << "</g>\n</svg>\n";
}

}  // namespace strokes
