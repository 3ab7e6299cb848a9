#include "Mesh/TextureMap.h"

#include <cstdlib>
#include <string_view>

namespace {

// How many values follow each option of a texture statement; the options
// that take "from one to three numbers" take as many as read as numbers.
int values_after(std::string_view option) {
    if (option == "-o" || option == "-s" || option == "-t") {
        return 3;  // at most
    }
    if (option == "-mm") {
        return 2;
    }
    if (option == "-blendu" || option == "-blendv" || option == "-boost" || option == "-cc" ||
        option == "-clamp" || option == "-texres" || option == "-bm" || option == "-imfchan" ||
        option == "-type") {
        return 1;
    }
    return 0;  // unknown: only the option itself is passed over
}

bool read_number(const std::string& word, double& value) {
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end != word.c_str() && *end == '\0';
}

}  // namespace

std::shared_ptr<const TextureMap> parse_map_statement(const std::vector<std::string>& words,
                                                      const std::string& folder) {
    if (words.empty()) {
        return nullptr;
    }
    auto map = std::make_shared<TextureMap>();
    map->file = words.back();
    map->folder = folder;
    const std::size_t options_end = words.size() - 1;  // the last word is the file
    for (std::size_t k = 0; k < options_end;) {
        const std::string& option = words[k++];
        const int most = values_after(option);
        if (option == "-o" || option == "-s") {
            double uv[2] = {option == "-s" ? 1.0 : 0.0, option == "-s" ? 1.0 : 0.0};
            double value = 0.0;
            for (int n = 0; n < most && k < options_end && read_number(words[k], value); ++n) {
                if (n < 2) {
                    uv[n] = value;
                }
                ++k;
            }
            (option == "-o" ? map->offset : map->scale) = Point2(uv[0], uv[1]);
        } else if (option == "-t") {
            double value = 0.0;
            for (int n = 0; n < most && k < options_end && read_number(words[k], value); ++n) {
                ++k;
            }
        } else {
            if (option == "-clamp" && k < options_end) {
                map->clamp = words[k] == "on";
            }
            k += static_cast<std::size_t>(most);
        }
    }
    return map;
}
