// Message digests through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <stdexcept>

#include "net/digest_state.h"

namespace norvane::net {

// Owns the EVP context, which EVP_MD_CTX_free releases when the handle is destroyed.
struct Hasher::State::Handle {
    struct CtxDeleter {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx{EVP_MD_CTX_new()};
};

Hasher::State::State(HashAlgorithm algorithm) : handle(std::make_unique<Handle>()) {
    // Any value other than sha1 or sha256 selects SHA-512.
    const EVP_MD* md = algorithm == HashAlgorithm::sha1     ? EVP_sha1()
                       : algorithm == HashAlgorithm::sha256 ? EVP_sha256()
                                                            : EVP_sha512();
    // EVP_MD_CTX_new can return null, so the context is checked before it is initialised.
    if (!handle->ctx || EVP_DigestInit_ex(handle->ctx.get(), md, nullptr) != 1)
        throw std::runtime_error(kDigestStartFailed);
}

Hasher::State::~State() = default;

void Hasher::State::update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(handle->ctx.get(), data, size) != 1)
        throw std::runtime_error(kDigestUpdateFailed);
}

std::vector<unsigned char> Hasher::State::finish() {
    // Sized for the largest digest OpenSSL produces, then cut to the real length: 20 bytes for
    // SHA-1, 32 for SHA-256 and 64 for SHA-512.
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(handle->ctx.get(), digest.data(), &length) != 1)
        throw std::runtime_error(kDigestFinishFailed);
    digest.resize(length);
    return digest;
}

}  // namespace norvane::net
