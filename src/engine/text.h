// Small text helpers for what other programs print and what players name things: decoding
// bytes that may not be UTF-8, trimming, case folding, splitting into lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvane::engine {

// The bytes as UTF-8 text with every byte that is not part of a well-formed sequence left out
// (overlong forms, surrogates and values above U+10FFFF count as not well-formed).
std::string drop_invalid_utf8(std::string_view bytes);

// The text without white space (space, tab, line feed, carriage return, vertical tab, form
// feed) at either end.
std::string trim_white(std::string_view text);

// The UTF-8 text in lower case: ASCII letters and the upper-case letters of Latin-1, Latin
// Extended-A, Greek and Cyrillic; everything else is kept as it is.
std::string lower_text(std::string_view text);

// The lines of a text, split at LF, CR LF or CR; the line ends are not part of the lines.
// A line end at the very end of the text does not start a further, empty line.
std::vector<std::string> split_lines(std::string_view text);

// UTF-16LE bytes (a leading byte-order mark is skipped) as UTF-8 text; unpaired surrogates
// are left out, as is an odd last byte.
std::string utf16le_to_utf8(std::string_view bytes);

}  // namespace norvane::engine
