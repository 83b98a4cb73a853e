// Base64 with the standard alphabet and "=" padding (RFC 4648).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace norvane::config {

class Base64Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One line, padded, no line breaks.
std::string base64_encode(std::string_view bytes);

// Decodes text that may carry line breaks, spaces or other characters outside the alphabet:
// they are skipped. The padding must be right: exactly the "=" the data length calls for, at
// the end. Throws Base64Error otherwise.
std::string base64_decode(std::string_view text);

}  // namespace norvane::config
