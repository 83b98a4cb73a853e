/*
 * Parses JSON from outside with nlohmann's SAX interface. A subclass of its DOM builder counts the
 * nesting depth and stops the parse before a container beyond kMaxDocumentDepth is built. A
 * separate reader loads a file whole, refusing it when it exceeds a byte limit, both before and
 * during reading.
 */
#include "config/json_document.h"

#include <array>
#include <fstream>

namespace norvane::config {
namespace {

// nlohmann's own value builder, stopped as soon as a container would open one level too deep.
template <class Json>
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

  public:
    // The second argument turns on exceptions, so syntax errors throw nlohmann's parse_error from
    // the builder.
    explicit BoundedBuilder(Json& result) : Base(result, true) {}

    bool start_object(std::size_t elements) { return enter() && Base::start_object(elements); }
    bool start_array(std::size_t elements) { return enter() && Base::start_array(elements); }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }

    bool too_deep() const { return too_deep_; }

  private:
    bool enter() {
        // Depth grows as each container opens; the 513th nested level returns false, which stops
        // sax_parse, and too_deep_ records why. Thus 512 nested arrays parse and 513 do not.
        too_deep_ = ++depth_ > kMaxDocumentDepth;
        return !too_deep_;
    }

    int depth_ = 0;
    bool too_deep_ = false;
};

}  // namespace

template <class Json>
Json parse_json_document(std::string_view text) {
    Json result;
    BoundedBuilder<Json> builder(result);
    // The return value is ignored: a syntax error has already thrown, and a stop caused by depth
    // is reported through too_deep().
    Json::sax_parse(text, &builder);
    if (builder.too_deep()) {
        throw DocumentRefused("the document nests deeper than " +
                              std::to_string(kMaxDocumentDepth) + " levels");
    }
    return result;
}

// These explicit instantiations back the extern declarations, so callers never instantiate the
// template themselves.
template nlohmann::json parse_json_document<nlohmann::json>(std::string_view);
template nlohmann::ordered_json parse_json_document<nlohmann::ordered_json>(std::string_view);

std::string too_large_message(std::uint64_t max_bytes) {
    return "the document exceeds the limit of " + std::to_string(max_bytes) + " bytes";
}

std::string read_document_file(const std::filesystem::path& file, std::uint64_t max_bytes) {
    std::error_code ec;
    std::uint64_t size = std::filesystem::file_size(file, ec);
    // A known, too large size is refused without opening the file; an unknown size is checked
    // while reading.
    if (!ec && size > max_bytes)
        throw DocumentRefused(too_large_message(max_bytes));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot be read");
    std::string bytes;
    if (!ec)
        bytes.reserve(size);
    std::array<char, 65536> buffer;
    // The final short read fails but still has gcount() > 0, so its bytes are appended before the
    // loop ends.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
        // The check after each chunk stops a file that grows while read at most one 64 KiB buffer
        // past the limit.
        if (bytes.size() > max_bytes)
            throw DocumentRefused(too_large_message(max_bytes));
    }
    if (in.bad())
        throw std::runtime_error("cannot be read");
    return bytes;
}

}  // namespace norvane::config
