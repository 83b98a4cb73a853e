/*
 * Percent-encodes and decodes URL text, and reads the scheme and authority of a URL without a full
 * parser. One encoder serves both form values and path segments, which differ only in how a space
 * is written. One decoder serves query parsing. The scheme check and host extraction share the
 * authority helper, which takes the text between "://" and the first "/", "?" or "#".
 */
#include "net/url.h"

#include <optional>

namespace norvane::net {
namespace {

// Encoding writes upper-case digits; decoding accepts either case.
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '~';
}

std::string percent_encode(std::string_view text, bool space_as_plus) {
    std::string out;
    // Reserves for the worst case, in which every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else if (c == ' ' && space_as_plus) {
            out += '+';
        } else {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xF];
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a non-hex character, which makes percent_decode keep the sequence as plain text.
    return -1;
}

// Lowers ASCII letters only; every other byte, UTF-8 included, passes unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the text is lowered, so the prefix must be given in lower case.
        if (lower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// The part after "scheme://" up to the path, query or fragment; nullopt without "://".
std::optional<std::string_view> authority(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = url.substr(scheme_end + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

std::string form_encode(std::string_view text) {
    return percent_encode(text, true);
}

std::string encode_path_segment(std::string_view text) {
    return percent_encode(text, false);
}

std::string build_query(const QueryItems& items) {
    std::string out;
    for (const auto& [name, value] : items) {
        if (!out.empty())
            out += '&';
        out += form_encode(name);
        out += '=';
        out += form_encode(value);
    }
    return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Two characters must follow "%": "%4G" and a trailing "%4" are copied as they are.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (c == '+' && plus_as_space) ? ' ' : c;
    }
    return out;
}

QueryItems parse_query(std::string_view query) {
    if (!query.empty() && query.front() == '?')
        query.remove_prefix(1);
    QueryItems items;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // Without a further "&" the query becomes empty, so this pair is the last.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Empty pairs, as in "a=1&&b", are skipped; "b" alone gives an empty value.
        if (pair.empty())
            continue;
        auto eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        items.emplace_back(percent_decode(name, true), percent_decode(value, true));
    }
    return items;
}

bool is_http_url(std::string_view url) {
    if (!starts_with_nocase(url, "http://") && !starts_with_nocase(url, "https://")) {
        return false;
    }
    auto host = authority(url);
    return host && !host->empty();
}

std::string url_host(std::string_view url) {
    auto host = authority(url);
    if (!host)
        return {};
    std::string_view h = *host;
    // rfind takes the last "@", so all user information is dropped even when it contains "@":
    // "a@b@host:1" gives "host:1".
    auto at = h.rfind('@');  // drop user information
    if (at != std::string_view::npos)
        h.remove_prefix(at + 1);
    return std::string(h);
}

}  // namespace norvane::net
