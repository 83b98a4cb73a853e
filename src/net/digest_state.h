// The system's message digest behind Hasher: OpenSSL's on POSIX systems (posix/), the
// Windows cryptography API (win/). Each throws std::runtime_error with the messages below
// when the system's digest fails.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "net/hash.h"

namespace norvane::net {

inline constexpr const char* kDigestStartFailed = "Cannot start a message digest";
inline constexpr const char* kDigestUpdateFailed = "Message digest update failed";
inline constexpr const char* kDigestFinishFailed = "Message digest could not be finished";

struct Hasher::State {
    explicit State(HashAlgorithm algorithm);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void update(const void* data, std::size_t size);
    std::vector<unsigned char> finish();

    struct Handle;
    std::unique_ptr<Handle> handle;
};

}  // namespace norvane::net
