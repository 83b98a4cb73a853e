/*
 * Encodes and decodes Base64 with kAlphabet, whose reverse lookup kDecode is built at compile time
 * with every other byte marked kNotInAlphabet. Encoding packs three bytes into 24 bits and writes
 * four characters. Decoding shifts six bits at a time into an accumulator and emits a byte
 * whenever eight are available. It then checks the count of '=' against the number of data
 * characters.
 */
#include "config/base64.h"

#include <array>
#include <cstdint>

namespace norvane::config {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    for (int& v : table)
        v = kNotInAlphabet;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<int, 256> kDecode = make_decode_table();

// The number of "=" that a text of `data_chars` alphabet characters ends with.
int expected_padding(size_t data_chars) {
    // Every 4 characters carry 3 bytes; a remainder of 2 or 3 characters carries 1 or 2 bytes and
    // needs 2 or 1 '='. A remainder of 1 holds only 6 bits, less than a byte, so it throws.
    // Example: 6 data characters give 6 % 4 = 2, so two '=' are expected.
    switch (data_chars % 4) {
        case 0:
            return 0;
        case 2:
            return 2;
        case 3:
            return 1;
        default:
            throw Base64Error("Base64 text has a stray character");
    }
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                     static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        // With one leftover byte only two characters carry data, so a single byte ends in "==" and
        // two bytes end in three characters and one "=".
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int bit_count = 0;
    size_t data_chars = 0;
    int padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        int value = kDecode[static_cast<unsigned char>(c)];
        if (value == kNotInAlphabet)
            continue;
        if (padding > 0)
            throw Base64Error("Base64 text continues after its padding");
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bit_count += 6;
        ++data_chars;
        if (bit_count >= 8) {
            bit_count -= 8;
            out += static_cast<char>((bits >> bit_count) & 0xFF);
        }
    }
    if (padding != expected_padding(data_chars))
        throw Base64Error("Base64 text has wrong padding");
    return out;
}

}  // namespace norvane::config
