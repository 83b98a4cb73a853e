// Message digests through the Windows cryptography API (CNG), so the Windows build needs no
// OpenSSL.
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <climits>
#include <stdexcept>

#include "net/digest_state.h"

namespace norvane::net {

// Owns the two CNG handles behind one digest. The hash object is destroyed before the provider it
// was created from, and `length` is the digest size in bytes as the provider reports it.
struct Hasher::State::Handle {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    DWORD length = 0;

    ~Handle() {
        if (hash)
            BCryptDestroyHash(hash);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

namespace {

// This is the NT_SUCCESS rule: any non-negative status, informational ones included, counts as
// success.
bool succeeded(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

// Any algorithm other than sha1 or sha256 selects SHA-512. If a step throws, the handle member is
// still destroyed, so whatever was already opened gets closed.
Hasher::State::State(HashAlgorithm algorithm) : handle(std::make_unique<Handle>()) {
    const wchar_t* name = algorithm == HashAlgorithm::sha1     ? BCRYPT_SHA1_ALGORITHM
                          : algorithm == HashAlgorithm::sha256 ? BCRYPT_SHA256_ALGORITHM
                                                               : BCRYPT_SHA512_ALGORITHM;
    DWORD written = 0;
    // The steps run in order and a failure skips the rest. The queried length sizes the buffer in
    // finish().
    if (!succeeded(BCryptOpenAlgorithmProvider(&handle->algorithm, name, nullptr, 0)) ||
        !succeeded(BCryptGetProperty(handle->algorithm, BCRYPT_HASH_LENGTH,
                                     reinterpret_cast<PUCHAR>(&handle->length),
                                     sizeof handle->length, &written, 0)) ||
        !succeeded(BCryptCreateHash(handle->algorithm, &handle->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error(kDigestStartFailed);
}

Hasher::State::~State() = default;

void Hasher::State::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {  // ULONG pieces
        // size_t can exceed ULONG on 64-bit builds. A 5368709120-byte input goes in as 4294967295
        // bytes, then 1073741825.
        const ULONG piece = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
        if (!succeeded(BCryptHashData(handle->hash, bytes, piece, 0)))
            throw std::runtime_error(kDigestUpdateFailed);
        bytes += piece;
        size -= piece;
    }
}

std::vector<unsigned char> Hasher::State::finish() {
    // The buffer is exactly the provider's digest length: 20, 32 or 64 bytes for SHA-1, SHA-256 or
    // SHA-512.
    std::vector<unsigned char> digest(handle->length);
    if (!succeeded(BCryptFinishHash(handle->hash, digest.data(), handle->length, 0)))
        throw std::runtime_error(kDigestFinishFailed);
    return digest;
}

}  // namespace norvane::net
