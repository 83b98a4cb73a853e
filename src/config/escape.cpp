/*
 * Copies text byte by byte, replacing the control bytes of C0, C1 and DEL with visible escapes so
 * the result prints on one line.
 */
#include "config/escape.h"

#include <cstdio>

namespace norvane::config {
namespace {

void append_hex(std::string& out, const char* prefix, int digits, unsigned value) {
    char buffer[8];
    // "%0*x" pads to `digits` lower-case hex digits; the 8-byte buffer holds four digits and the
    // terminating NUL.
    std::snprintf(buffer, sizeof buffer, "%0*x", digits, value);
    out += prefix;
    out += buffer;
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            append_hex(out, "\\x", 2, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            append_hex(out, "\\u", 4, static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace norvane::config
