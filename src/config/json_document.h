// Reading JSON documents that come from outside: service answers, downloaded and stored
// documents, other programs' messages, the configuration file.
//
// Nesting is bounded while the text is read, before a deeper value exists: copying, printing
// or comparing a value recurses once per level, so a document nested some ten thousand levels
// deep would overflow the stack wherever it went. Files are bounded in size before they are
// read whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvane::config {

// Deeper nesting than this refuses a document. Real ones nest fewer than ten levels.
inline constexpr int kMaxDocumentDepth = 512;

// A document refused before it was read whole: too large or nested too deep. The message
// says which ("the document nests deeper than 512 levels").
class DocumentRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The JSON text as a value (the whole text: nothing but white space may follow the value).
// Throws DocumentRefused for nesting deeper than kMaxDocumentDepth and nlohmann's parse_error
// (with its own message) for text that is not JSON.
template <class Json>
Json parse_json_document(std::string_view text);

extern template nlohmann::json parse_json_document<nlohmann::json>(std::string_view);
extern template nlohmann::ordered_json parse_json_document<nlohmann::ordered_json>(
    std::string_view);

// The message of a document larger than `max_bytes`: "the document exceeds the limit of N
// bytes".
std::string too_large_message(std::uint64_t max_bytes);

// The bytes of `file`. Throws DocumentRefused when it holds more than `max_bytes` (found
// before reading it, or at the first byte past the limit when it grows meanwhile) and
// std::runtime_error ("cannot be read") when it cannot be opened or read.
std::string read_document_file(const std::filesystem::path& file, std::uint64_t max_bytes);

}  // namespace norvane::config
