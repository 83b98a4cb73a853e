/*
 * Tells web addresses from other text by their scheme alone.
 */
#include "platform/shell.h"

#include <algorithm>
#include <cctype>

namespace norvane::platform {

bool is_web_address(std::string_view url) {
    auto starts_with = [url](std::string_view scheme) {
        return url.size() > scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return starts_with("http://") || starts_with("https://");
}

}  // namespace norvane::platform
