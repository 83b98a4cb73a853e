/*
 * Computes digests through a Hasher whose State holds the algorithm's running context: update
 * feeds it, and digest or hex finish it once. The one-shot helpers and file_digest each build a
 * fresh hasher, feed it every byte and return its hex form.
 */
#include "net/hash.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "net/digest_state.h"

namespace norvane::net {

Hasher::Hasher(HashAlgorithm algorithm) : state_(std::make_unique<State>(algorithm)) {}

Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(const void* data, std::size_t size) {
    // Empty pieces never reach the state, so a zero-size call leaves it untouched whatever the
    // pointer is.
    if (size > 0)
        state_->update(data, size);
}

void Hasher::update(std::string_view bytes) {
    update(bytes.data(), bytes.size());
}

std::string Hasher::digest() {
    const std::vector<unsigned char> bytes = state_->finish();
    return std::string(bytes.begin(), bytes.end());
}

std::string Hasher::hex() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Each byte becomes two characters, high nibble first: 0xAF gives "af", so a 20-byte SHA-1
    // digest yields 40 characters.
    for (unsigned char byte : digest()) {
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

std::string sha1_hex(std::string_view bytes) {
    Sha1 h;
    h.update(bytes);
    return h.hex();
}

std::string sha512_hex(std::string_view bytes) {
    Sha512 h;
    h.update(bytes);
    return h.hex();
}

std::string file_digest(const std::filesystem::path& path, HashAlgorithm algorithm) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + path.string());
    Hasher hasher(algorithm);
    std::array<char, 65536> buffer;
    // The last read usually stops at end of file with fewer bytes, and gcount still hands those
    // over. Reaching the end sets failbit, not badbit, so only a real read error throws below.
    while (in) {
        in.read(buffer.data(), buffer.size());
        hasher.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        throw std::runtime_error("Cannot read " + path.string());
    return hasher.hex();
}

}  // namespace norvane::net
