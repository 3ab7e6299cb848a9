/*
 * Splices a view's padded number into a path, just before the file name's suffix.
 */
#include "App/Views.h"

#include <algorithm>
#include <string>

std::string view_path(const std::string& path, int k, int n) {
    std::string number = std::to_string(k);
    const std::size_t width = std::to_string(n - 1).size();
    // The min keeps the unsigned subtraction from wrapping when k has more digits than n - 1.
    number.insert(0, width - std::min(width, number.size()), '0');
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool has_suffix = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::size_t at = has_suffix ? dot : path.size();
    return path.substr(0, at) + "_" + number + path.substr(at);
}
