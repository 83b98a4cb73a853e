// Internal to the net module: the temporary file one download streams into, hashed (and,
// for LZMA bodies, decoded) as the bytes arrive, and renamed into place once verified.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/download.h"
#include "net/hash.h"

namespace norvane::net::detail {

// The bytes did not match what the item promised (digest, size, LZMA stream): worth
// another attempt.
class VerifyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The body (as transferred or as unpacked) broke the size the item declares: unlike a bad
// byte, a server that does this tends to do it again.
class SizeError : public VerifyError {
  public:
    using VerifyError::VerifyError;
};

class FileSink {
  public:
    // Creates the temporary file beside item.path (parent folders included). Throws
    // std::runtime_error when it cannot be created.
    FileSink(const DownloadItem& item, const std::string& unique_suffix);
    ~FileSink();  // removes the temporary file unless committed
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Takes the next bytes of the body as transferred. Throws SizeError as soon as the body
    // (or what it unpacks to) is longer than promised, VerifyError for a broken LZMA stream,
    // std::runtime_error when the file cannot be written or grows past the item's max_size.
    void write(const char* data, std::size_t size);
    // Verifies everything and renames the file to item.path. Throws SizeError for a wrong
    // size, VerifyError for a wrong digest or stream, std::runtime_error when the file cannot
    // be written or moved; the temporary file is gone either way.
    void commit();

    std::uint64_t bytes_written() const { return written_; }

  private:
    void write_decoded(const char* data, std::size_t size);
    void decode(const std::uint8_t* data, std::size_t size, lzma_action action);
    void check_written_size() const;
    void close_file();

    const DownloadItem& item_;
    std::filesystem::path temp_path_;
    std::FILE* file_ = nullptr;
    Sha1 sha1_;
    std::optional<Sha1> raw_sha1_;
    std::uint64_t raw_bytes_ = 0;
    std::uint64_t written_ = 0;
    bool committed_ = false;
    struct LzmaEnd {
        void operator()(lzma_stream* s) const {
            lzma_end(s);
            delete s;
        }
    };
    std::unique_ptr<lzma_stream, LzmaEnd> lzma_;
    bool lzma_done_ = false;
    std::vector<std::uint8_t> decoded_;
};

// Lower-case copy of a hex digest as given by a document.
std::string normalise_digest(const std::string& digest);

// True when the file exists and matches the item's size and SHA-1 (an item with neither
// can't be verified and gives false).
bool present_and_verified(const DownloadItem& item);

}  // namespace norvane::net::detail
