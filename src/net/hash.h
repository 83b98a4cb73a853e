// Incremental message digests with lower-case hexadecimal output.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace norvane::net {

enum class HashAlgorithm { sha1, sha256, sha512 };

// Feeds bytes in any number of pieces; hex() ends the computation.
class Hasher {
  public:
    explicit Hasher(HashAlgorithm algorithm);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(std::string_view bytes);
    void update(const void* data, std::size_t size);
    // The digest as lower-case hex. The hasher may not be used afterwards (a new one is
    // needed for further data).
    std::string hex();
    // The digest's raw bytes; the same rule.
    std::string digest();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

class Sha1 : public Hasher {
  public:
    Sha1() : Hasher(HashAlgorithm::sha1) {}
};

class Sha512 : public Hasher {
  public:
    Sha512() : Hasher(HashAlgorithm::sha512) {}
};

std::string sha1_hex(std::string_view bytes);
std::string sha512_hex(std::string_view bytes);

// Digest of a file's contents, read in pieces. Throws std::runtime_error naming the file
// when it cannot be read.
std::string file_digest(const std::filesystem::path& path, HashAlgorithm algorithm);

}  // namespace norvane::net
