// Process-list output as the Windows tools write it into a pipe.
#pragma once

#include <string>

namespace norvane::engine::testing {

// The ASCII text as UTF-16LE behind a byte-order mark, as wmic writes it.
inline std::string utf16le(const std::string& ascii) {
    std::string out = "\xff\xfe";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace norvane::engine::testing
