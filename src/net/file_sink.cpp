/*
 * Streams one download's body into "<target>.<suffix>.part", hashing and counting the bytes as
 * they are written and, for LZMA items, decoding the body on the way. commit() finishes the
 * decoder, checks raw and final size and SHA-1, then renames the part file over the target. The
 * destructor removes the part file unless commit() got through, so a failed or abandoned attempt
 * leaves no partial file. present_and_verified decides whether an existing target can be kept
 * without a request.
 */
#include "net/file_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace norvane::net::detail {
namespace {

// Output chunk handed to lzma_code per call; decoded data never builds up beyond this.
constexpr std::size_t kDecodeBuffer = 64 * 1024;

std::string mismatch(const char* what, const std::string& expected, const std::string& actual) {
    return std::string(what) + " mismatch: expected " + expected + ", got " + actual;
}

}  // namespace

// Lets an expected digest written in upper case still compare equal to the computed one.
std::string normalise_digest(const std::string& digest) {
    std::string out = digest;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

FileSink::FileSink(const DownloadItem& item, const std::string& unique_suffix) : item_(item) {
    std::filesystem::path dir = item.path.parent_path();
    std::error_code ec;
    if (!dir.empty())
        std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error("Cannot create folder " + dir.string() + ": " + ec.message());
    temp_path_ = item.path;
    temp_path_ += "." + unique_suffix + ".part";
    // The "x" mode fails when the part file already exists, so a leftover or concurrent part file
    // with the same suffix is never overwritten.
    file_ = std::fopen(temp_path_.string().c_str(), "wbx");
    if (!file_) {
        throw std::runtime_error("Cannot create " + temp_path_.string() + ": " +
                                 std::strerror(errno));
    }
    if (item.transform == Transform::lzma) {
        raw_sha1_.emplace();
        lzma_.reset(new lzma_stream(LZMA_STREAM_INIT));
        // UINT64_MAX passes no memory limit to the decoder.
        if (lzma_alone_decoder(lzma_.get(), UINT64_MAX) != LZMA_OK) {
            throw std::runtime_error("Cannot start the LZMA decoder");
        }
        decoded_.resize(kDecodeBuffer);
    }
}

FileSink::~FileSink() {
    close_file();
    if (!committed_) {
        std::error_code ec;
        std::filesystem::remove(temp_path_, ec);
    }
}

void FileSink::close_file() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void FileSink::write(const char* data, std::size_t size) {
    if (size == 0)
        return;
    if (!lzma_) {
        write_decoded(data, size);
        return;
    }
    // The raw size is checked before decoding, so an oversized body fails on the first excess
    // chunk.
    raw_bytes_ += size;
    if (item_.raw_size && raw_bytes_ > *item_.raw_size) {
        throw SizeError("transferred body is larger than the expected " +
                        std::to_string(*item_.raw_size) + " bytes");
    }
    raw_sha1_->update(data, size);
    decode(reinterpret_cast<const std::uint8_t*>(data), size, LZMA_RUN);
}

// Loops until all input is consumed and the output buffer came back not full; a full buffer means
// more output may be pending. Called with LZMA_FINISH and no input, it drains until the stream
// ends.
void FileSink::decode(const std::uint8_t* data, std::size_t size, lzma_action action) {
    lzma_stream& s = *lzma_;
    s.next_in = data;
    s.avail_in = size;
    for (;;) {
        // Once the stream has ended, any remaining input counts as a corrupt body.
        if (lzma_done_) {
            if (s.avail_in > 0)
                throw VerifyError("data after the end of the LZMA stream");
            return;
        }
        s.next_out = decoded_.data();
        s.avail_out = decoded_.size();
        lzma_ret ret = lzma_code(&s, action);
        std::size_t produced = decoded_.size() - s.avail_out;
        if (produced > 0)
            write_decoded(reinterpret_cast<const char*>(decoded_.data()), produced);
        if (ret == LZMA_STREAM_END) {
            lzma_done_ = true;
            continue;
        }
        // With no progress possible, the input stopped before the stream's end marker.
        if (ret == LZMA_BUF_ERROR)
            throw VerifyError("the LZMA stream ended early");
        if (ret != LZMA_OK) {
            throw VerifyError("invalid LZMA stream (liblzma error " + std::to_string(ret) + ")");
        }
        if (s.avail_in == 0 && s.avail_out != 0)
            return;
    }
}

// max_size is tested first and throws a plain runtime_error rather than SizeError. Example: size
// 1000 with chunks of 600 and 500 gives 1100 > 1000 and throws before the second chunk is hashed
// or written.
void FileSink::write_decoded(const char* data, std::size_t size) {
    written_ += size;
    if (item_.max_size && written_ > *item_.max_size) {
        throw std::runtime_error("the file exceeds the limit of " +
                                 std::to_string(*item_.max_size) + " bytes");
    }
    if (item_.size && written_ > *item_.size) {
        throw SizeError("file is larger than the expected " + std::to_string(*item_.size) +
                        " bytes");
    }
    sha1_.update(data, size);
    if (std::fwrite(data, 1, size, file_) != size) {
        throw std::runtime_error("Cannot write " + temp_path_.string() + ": " +
                                 std::strerror(errno));
    }
}

// Checks run cheapest first: decoder end, raw size and digest, then flush, final size, final
// digest; the rename comes last so the target only ever receives a verified file.
void FileSink::commit() {
    if (lzma_) {
        decode(nullptr, 0, LZMA_FINISH);
        if (!lzma_done_)
            throw VerifyError("the LZMA stream ended early");
        if (item_.raw_size && raw_bytes_ != *item_.raw_size) {
            throw SizeError(mismatch("transferred size", std::to_string(*item_.raw_size),
                                     std::to_string(raw_bytes_)));
        }
        std::string raw_expected = normalise_digest(item_.raw_sha1);
        if (!raw_expected.empty()) {
            std::string raw_actual = raw_sha1_->hex();
            if (raw_actual != raw_expected) {
                throw VerifyError(mismatch("transferred SHA-1", raw_expected, raw_actual));
            }
        }
    }
    bool flushed = std::fflush(file_) == 0;
    // errno is read before close_file, since fclose may overwrite it.
    int error = errno;
    close_file();
    if (!flushed) {
        throw std::runtime_error("Cannot write " + temp_path_.string() + ": " +
                                 std::strerror(error));
    }
    // Exact equality here catches bodies that came up short; excess was already caught while
    // writing.
    if (item_.size && written_ != *item_.size) {
        throw SizeError(mismatch("size", std::to_string(*item_.size), std::to_string(written_)));
    }
    std::string expected = normalise_digest(item_.sha1);
    if (!expected.empty()) {
        std::string actual = sha1_.hex();
        if (actual != expected)
            throw VerifyError(mismatch("SHA-1", expected, actual));
    }
    std::error_code ec;
    std::filesystem::rename(temp_path_, item_.path, ec);
    if (ec) {
        throw std::runtime_error("Cannot move " + temp_path_.string() +
                                 " into place: " + ec.message());
    }
    committed_ = true;
}

// A file is kept only when something can be checked against it; the size is compared first so a
// wrong-sized file is never hashed.
bool present_and_verified(const DownloadItem& item) {
    std::error_code ec;
    auto status = std::filesystem::status(item.path, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return false;
    if (item.sha1.empty() && !item.size)
        return false;
    if (item.size) {
        auto size = std::filesystem::file_size(item.path, ec);
        if (ec || size != *item.size)
            return false;
    }
    if (item.sha1.empty())
        return true;
    try {
        return file_digest(item.path, HashAlgorithm::sha1) == normalise_digest(item.sha1);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace norvane::net::detail
