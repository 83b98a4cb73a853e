/*
 * Checks the hashing helpers against fixed digests of "" and "abc" for SHA-1, SHA-256 and SHA-512.
 * It also checks that updating in pieces matches one update, and that file_digest over a
 * 200000-byte file matches hashing the same bytes in memory.
 */
#include "net/hash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace norvane::net {
namespace {

TEST(Hash, KnownDigestsInPiecesAndFromFiles) {
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    Hasher sha256(HashAlgorithm::sha256);
    sha256.update("abc");
    EXPECT_EQ(sha256.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha1 raw;
    raw.update("abc");
    // digest() returns the 20 raw bytes rather than hex text; the explicit length matters because
    // a raw digest may contain a zero byte.
    EXPECT_EQ(raw.digest(), std::string("\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e"
                                        "\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d",
                                        20));
    EXPECT_EQ(sha512_hex("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    Sha1 pieces;
    pieces.update("a");
    pieces.update(std::string_view("bc"));
    EXPECT_EQ(pieces.hex(), sha1_hex("abc"));

    auto path = std::filesystem::temp_directory_path() / "norvane_hash_test.bin";
    std::string big(200000, 'x');
    std::ofstream(path, std::ios::binary) << big;
    EXPECT_EQ(file_digest(path, HashAlgorithm::sha1), sha1_hex(big));
    EXPECT_EQ(file_digest(path, HashAlgorithm::sha512), sha512_hex(big));
    std::filesystem::remove(path);
    // The file was just removed, so reading it must throw instead of returning some digest.
    EXPECT_THROW(file_digest(path, HashAlgorithm::sha1), std::runtime_error);
}

}  // namespace
}  // namespace norvane::net
