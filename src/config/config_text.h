// The configuration file's text: Base64 of the record's JSON text.
//
// The JSON text is indented by 4 spaces, "," between members, ": " between key and value,
// every character outside ASCII as a lower-case \u escape (surrogate pairs beyond the Basic
// Multilingual Plane), no final newline, so the whole file is plain ASCII.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "config/config.h"

namespace norvane::config {

// The file's text cannot be read back as a record.
class ConfigDamaged : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The largest file the store writes or reads; a larger file counts as damaged. A real
// configuration is a few kilobytes.
inline constexpr size_t kMaxConfigFileSize = 4 * 1024 * 1024;

// The record's JSON text. Throws std::runtime_error for a value that cannot be written as
// JSON (text that is not UTF-8).
std::string to_json_text(const Record& record);

// The file's whole content for the record. Throws like to_json_text, and std::runtime_error
// when the content would be larger than kMaxConfigFileSize.
std::string encode_config_text(const Record& record);

// Reads a file's content: Base64 (characters outside the alphabet skipped), strict UTF-8,
// JSON, a top-level object, at most kMaxConfigFileSize bytes. Throws ConfigDamaged for
// anything else.
Record decode_config_text(std::string_view content);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace norvane::config
