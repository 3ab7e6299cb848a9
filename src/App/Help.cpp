/*
 * Builds the text of --help and --version as strings and prints nothing itself. The spellings and
 * their order come from flag_table(), while the descriptions, sections and defaults come from the
 * table here; help_text joins the two by flag name and lays out one section per group. Each joined
 * pair goes to add_flag, which wraps the description into a column of its own. A new flag
 * therefore needs a row in both tables, since one without a row here is left out of the help
 * without an error.
 */
#include "App/Help.h"

#include <algorithm>
#include <string_view>

#include "App/CommandLine.h"

namespace {

// The help of one flag of the table, found by its name.
struct FlagHelp {
    // Has to equal the `name` of the flag's FlagSpelling, not its alias, because help_text looks
    // rows up by that spelling.
    std::string_view name;
    std::string_view values;  // as many words as the flag takes values
    // Has to match an entry of `groups` character for character; a row with any other text would
    // not be listed.
    std::string_view group;
    std::string_view what;
    // Plain text shown in brackets after `what`, so a default changed in the settings has to be
    // changed here too.
    std::string_view fallback;  // the default, or empty for a switch that is off
};

// The sections in the order they appear. A name added here without rows would still get its
// heading.
constexpr std::string_view groups[] = {"Output", "View",  "Light and colour",
                                       "Lines",  "Model", "Runs"};

// The order of these rows does not affect the help: within a section, flags follow the order of
// flag_table().
constexpr FlagHelp help[] = {
    {"--output", "<file>", "Output",
     "the picture file; .bmp, .tga and .png choose the format, any other name BMP with a warning",
     "render.bmp"},
    {"--format", "bmp|tga|png|svg", "Output",
     "the picture format whatever the name, in any case; SVG holds the lines as paths",
     "by suffix"},
    {"--svg-fills", "png|none", "Output",
     "with --format svg: the shaded picture beneath the paths, or the lines alone", "png"},
    {"--transparent", "", "Output", "alpha 0 where nothing was drawn (TGA and PNG)", ""},
    {"--background", "<r> <g> <b>", "Output", "the colour where nothing was drawn", "0.5 0.5 0.5"},
    {"--views", "<N>", "Output", "N views turned 360/N degrees apart, a numbered file each", "one"},
    {"--sheet", "<C>", "Output", "with --views: one picture of C columns of views", "off"},
    {"--view", "front|back|left|right|top|bottom|iso", "View",
     "the model as a modelling tool shows it, its front facing +z, never mirrored",
     "the bare transform: from -z, mirrored"},
    {"--yaw", "<degrees>", "View", "turn the model about the vertical axis", "0"},
    {"--pitch", "<degrees>", "View", "turn the model about the horizontal axis", "0"},
    {"--up", "x|y|z|-x|-y|-z", "View", "the model's axis that points up", "y"},
    {"--fit", "", "View", "frame the model; the scale factor is the share of the canvas it fills",
     ""},
    {"--auto", "", "View",
     "the look for a first try: --view iso --fit --default-material --smooth-normals "
     "--lines all --line-style stroke --textures --lenient, light from the upper left",
     ""},
    {"--light-angle", "<x> <y> <z>", "Light and colour",
     "direction to the light in the picture: +x from the left, +y from below, +z from the viewer",
     "1 -2 0"},
    {"--light-color", "<r> <g> <b>", "Light and colour", "the colour of the light", "1 1 1"},
    {"--fill", "toon|flat|white|none", "Light and colour",
     "the surfaces: banded shade, each material's flat colour, white paper, or nothing", "toon"},
    {"--bands", "<N>", "Light and colour",
     "N diffuse levels evenly spaced up to the fully lit one, 1 to 16", "2"},
    {"--band-levels", "<level,threshold,level,...>", "Light and colour",
     "explicit diffuse levels and the alignments from which each upper one holds", "0.4,0.6,0.8"},
    {"--shadow-color", "<r> <g> <b>", "Light and colour",
     "the colour that the darker bands tend to instead of the material's darker shade",
     "the material's"},
    {"--band-smoothing", "<rounds>", "Light and colour",
     "smooth the normals this many more rounds over neighbouring points, so that the bands of a "
     "noisy scan follow its shape",
     "0"},
    {"--default-material", "", "Light and colour", "draw faces without a material in clay", ""},
    {"--default-color", "<r> <g> <b>", "Light and colour",
     "the clay's colour (implies --default-material)", "0.8 0.8 0.8"},
    {"--textures", "", "Light and colour", "diffuse textures colour their materials' faces", ""},
    {"--lines", "<kinds>", "Lines",
     "material, depth, crease and border separated by commas, all or none", "material"},
    {"--line-style", "pixel|stroke", "Lines",
     "lines marked on the picture's pixels, or found on the mesh and drawn anti-aliased",
     "pixel; stroke under --auto or --format svg"},
    {"--line-width", "<pixels>", "Lines",
     "the width of every line: 1 to 64, strokes from 0.5 with decimals", "1"},
    {"--line-color", "<r> <g> <b>", "Lines", "the colour of every line", "0 0 0"},
    {"--crease-angle", "<degrees>", "Lines", "the fold above which a crease line is drawn", "45"},
    {"--cull", "front|back|none", "Model",
     "skip the faces wound counter-clockwise (front) or clockwise (back) on screen", "none"},
    {"--autocompute-normals", "", "Model", "flat face normals instead of the model's", ""},
    {"--smooth-normals", "", "Model", "corner normals averaged over the faces around them", ""},
    {"--lenient", "", "Model", "read what exporters write but cannot be drawn, with warnings", ""},
    {"--threads", "<n>", "Runs", "share the work out to n threads, 1 to 64", "all processors"},
    {"--timings", "", "Runs", "report the time of each step at the end", ""},
};

// Returns a pointer into the constant table, valid for the whole run, or null when no row has this
// name.
const FlagHelp* find_help(std::string_view name) {
    const auto* found = std::find_if(std::begin(help), std::end(help),
                                     [&](const FlagHelp& h) { return h.name == name; });
    return found == std::end(help) ? nullptr : found;
}

constexpr std::size_t what_column = 34;  // where a flag's line of help starts
// The limit counts the indent or tag before the text, which leaves 66 characters for the help
// itself. A tag on a line of its own is not held to it.
constexpr std::size_t help_width = 100;

// "  -o, --output <file>" and its help, on the same line when there is room.
void add_flag(std::vector<std::string>& out, const FlagSpelling& flag, const FlagHelp& h) {
    std::string tag = "  ";
    if (!flag.alias.empty()) {
        tag.append(flag.alias).append(", ");
    }
    tag.append(flag.name);
    if (!h.values.empty()) {
        tag.append(" ").append(h.values);
    }
    // A copy, so that the default can be joined on before wrapping and its brackets wrap like
    // ordinary words.
    std::string what(h.what);
    if (!h.fallback.empty()) {
        what.append(" [").append(h.fallback).append("]");
    }
    // At least two spaces have to separate tag and help, so only a tag of up to 32 characters
    // shares its line. Without aliases, "  --views <N>" has 13 and does, while --band-levels with
    // its values has 43 and stands alone, its help starting on the next line.
    if (tag.size() + 2 > what_column) {
        out.push_back(tag);
        tag.clear();
    }
    // The help word by word, in lines of at most help_width characters.
    std::string line = tag;
    std::size_t start = 0;
    while (start < what.size()) {
        // At the last word find returns npos, which min turns into the text's length; start then
        // lands past the end and the loop stops.
        const std::size_t end = std::min(what.find(' ', start), what.size());
        const std::string_view word = std::string_view(what).substr(start, end - start);
        // Breaks only when the line already holds a word, so a word too long for the column
        // overruns the width instead of leaving an empty line before it. With 90 characters on the
        // line, a word of 9 still fits (90 + 1 + 9 = 100) and one of 10 moves to the next.
        if (line.size() > what_column && line.size() + 1 + word.size() > help_width) {
            out.push_back(line);
            line.clear();
        }
        // A line shorter than the column holds just the tag or nothing, so it is padded and its
        // first word follows directly; later words are set off by one space.
        if (line.size() < what_column) {
            line.resize(what_column, ' ');
        } else {
            line += ' ';
        }
        line.append(word);
        start = end + 1;
    }
    // The loop pushes a line only when the next word does not fit, so the last line is still
    // pending here.
    out.push_back(line);
}

}  // namespace

std::vector<std::string> help_text(const std::string& program_name) {
    std::vector<std::string> out{
        std::string("Usage: ")
            .append(program_name)
            .append(" <model> <width> <height> <scale-factor> [flags...]"),
        std::string("       ").append(program_name).append(" --batch <jobs-file>"),
        std::string("       ").append(program_name).append(" --help | --version"),
        "",
        "Draws a model (OBJ with its MTL materials, STL, PLY, OFF, glTF or GLB) as a toon",
        "picture: orthographic, lit by one sun, in flat bands of shade with outlines.",
        "<width> and <height> are the picture's size in pixels, 1 to 65535; one model unit",
        "becomes <height> x <scale-factor> pixels. The last occurrence of a flag counts.",
        "--batch runs a file of jobs (- for standard input), one a line, each the",
        "arguments after the program's name, quoted as in a shell.",
        "",
        "Examples:",
        "  tessilon model.obj 800 600 0.9 --auto -o model.png",
        "  tessilon model.obj 800 600 0.9 --auto --view front --fill white -o drawing.png",
        "  tessilon model.glb 160 160 0.9 --auto --views 8 --sheet 4 --transparent -o sheet.png",
    };
    // Fetched once, then scanned again for each group.
    const std::vector<FlagSpelling> table = flag_table();
    for (const std::string_view group : groups) {
        out.insert(out.end(), {"", std::string(group).append(":")});
        for (const FlagSpelling& flag : table) {
            const FlagHelp* h = find_help(flag.name);
            // The null test has to come first, since a flag without a help row has no group to
            // compare.
            if (h != nullptr && h->group == group) {
                add_flag(out, flag, *h);
            }
        }
    }
    out.insert(out.end(), {"", "Defaults are in brackets. See the manual, tessilon(1), for more."});
    return out;
}

// The two literals are joined at compile time, so TESSILON_VERSION has to be a macro that expands
// to a string literal.
std::string version_text() { return "tessilon " TESSILON_VERSION; }
