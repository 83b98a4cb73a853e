/*
 * Implements the text helpers on top of one UTF-8 validator, sequence_length, which says how many
 * bytes form one well-formed code point at the front of a view. Each UTF-8 function walks its
 * input with it. drop_invalid_utf8 drops the bytes that fail, while lower_text decodes, case-folds
 * and re-encodes the code points and passes bad bytes through unchanged. UTF-16LE input is decoded
 * unit by unit and re-encoded with append_utf8. All functions take views and return fresh strings,
 * keeping no state between calls.
 */
#include "engine/text.h"

#include <cstdint>

namespace norvane::engine {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, 0 when there is none.
std::size_t sequence_length(std::string_view bytes) {
    // Callers pass a non-empty view; the lead byte is read without a size check.
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // low and high bound only the second byte; they narrow for leads E0, ED, F0 and F4 to refuse
    // overlong forms, surrogates and values above U+10FFFF. E0 80 80 fails because 0x80 < 0xA0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads C0 and C1 are left out because they could only encode values below 0x80, which would
    // be overlong.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the view is not well-formed. 0 is returned, and the
    // caller handles the lead byte on its own.
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// Expects a sequence already validated by sequence_length, whose size picks the bit layout. C3 A9
// gives (0x03 << 6) | 0x29 = 0xE9.
char32_t decode_sequence(std::string_view sequence) {
    auto at = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(sequence[i]));
    };
    switch (sequence.size()) {
        case 1:
            return at(0);
        case 2:
            return ((at(0) & 0x1F) << 6) | (at(1) & 0x3F);
        case 3:
            return ((at(0) & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
        default:
            return ((at(0) & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) |
                   (at(3) & 0x3F);
    }
}

// Encodes without range checks. Callers pass only decoded code points, their lower-case forms, or
// combined surrogate pairs.
void append_utf8(std::string& out, char32_t c) {
    auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    if (c < 0x80) {
        out += byte(c);
    } else if (c < 0x800) {
        out += byte(0xC0 | (c >> 6));
        out += byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += byte(0xE0 | (c >> 12));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    } else {
        out += byte(0xF0 | (c >> 18));
        out += byte(0x80 | ((c >> 12) & 0x3F));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    }
}

// Each range maps a capital to its small letter by a fixed offset. In Latin Extended-A, capital
// and small alternate with the capital first: even capitals in U+0100–U+0137 and U+014A–U+0177,
// odd ones in U+0139–U+0148 and U+0179–U+017E. So U+0100 becomes U+0101 and U+0139 becomes U+013A.
char32_t lower_code_point(char32_t c) {
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)  // Latin-1 letters, not the multiplication sign
        return c + 0x20;
    if (c == 0x130)  // capital I with dot above
        return U'i';
    if (c == 0x178)  // capital Y with diaeresis
        return 0xFF;
    bool even_pairs = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (even_pairs && c % 2 == 0)
        return c + 1;
    bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_pairs && c % 2 == 1)
        return c + 1;
    // Capital sigma U+03A3 becomes U+03C3, never the final form.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)  // Greek capitals
        return c + 0x20;
    // U+0401 becomes U+0451 (0x401 + 0x50).
    if (c >= 0x400 && c <= 0x40F)  // Cyrillic capitals with marks
        return c + 0x50;
    if (c >= 0x410 && c <= 0x42F)  // basic Cyrillic capitals
        return c + 0x20;
    return c;
}

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string drop_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Each bad byte is skipped on its own, so a valid sequence right after it is still kept:
    // "\xFF" followed by "A" gives "A".
    while (!bytes.empty()) {
        std::size_t length = sequence_length(bytes);
        if (length == 0) {
            bytes.remove_prefix(1);
            continue;
        }
        out.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return out;
}

std::string trim_white(std::string_view text) {
    while (!text.empty() && is_white(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_white(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string lower_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = sequence_length(text);
        if (length == 0) {  // not UTF-8: kept as it is
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        // The output may differ in length from the input: U+0130, two bytes, becomes "i", one
        // byte.
        append_utf8(out, lower_code_point(decode_sequence(text.substr(0, length))));
        text.remove_prefix(length);
    }
    return out;
}

// For "a\r\nb\n", the CR closes "a" and the LF after it is skipped, then the last LF closes "b".
// start then reaches the size, so no empty line follows. "a\n\nb" gives "a", "" and "b".
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::string utf16le_to_utf8(std::string_view bytes) {
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    // The integer division drops an odd last byte.
    std::size_t count = bytes.size() / 2;
    std::size_t i = count > 0 && unit(0) == 0xFEFF ? 1 : 0;
    std::string out;
    for (; i < count; ++i) {
        char32_t c = unit(i * 2);
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            char32_t low = unit((i + 1) * 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate still unpaired here, either a low one or a high one not followed by a low
        // one, is dropped.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        append_utf8(out, c);
    }
    return out;
}

}  // namespace norvane::engine
