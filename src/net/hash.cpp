#include "net/hash.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace norvane::net {

struct Hasher::State {
    struct CtxDeleter {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx{EVP_MD_CTX_new()};
};

Hasher::Hasher(HashAlgorithm algorithm) : state_(std::make_unique<State>()) {
    const EVP_MD* md = algorithm == HashAlgorithm::sha1 ? EVP_sha1() : EVP_sha512();
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), md, nullptr) != 1) {
        throw std::runtime_error("Cannot start a message digest");
    }
}

Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(state_->ctx.get(), data, size) != 1) {
        throw std::runtime_error("Message digest update failed");
    }
}

void Hasher::update(std::string_view bytes) {
    update(bytes.data(), bytes.size());
}

std::string Hasher::hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length) != 1) {
        throw std::runtime_error("Message digest could not be finished");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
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
    while (in) {
        in.read(buffer.data(), buffer.size());
        hasher.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        throw std::runtime_error("Cannot read " + path.string());
    return hasher.hex();
}

}  // namespace norvane::net
