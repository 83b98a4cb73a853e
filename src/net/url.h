// URL helpers: form encoding, path segments, queries and scheme checks.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvane::net {

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded, as an HTML form sends it: ASCII letters, digits and
// "_.-~" stay, a space becomes "+", every other byte of the UTF-8 text becomes %XX.
std::string form_encode(std::string_view text);

// Percent-encodes text for use as one path segment: only ASCII letters, digits and "_.-~"
// stay ("/" and space are encoded too).
std::string encode_path_segment(std::string_view text);

// "name=value&name=value" in the given order, both sides form-encoded.
std::string build_query(const QueryItems& items);

// Splits a query (with or without its leading "?") into name/value pairs in order,
// repeated names kept; "+" is a space and %XX sequences are decoded (malformed ones are
// kept as they are). A pair without "=" has an empty value; empty pairs are skipped.
QueryItems parse_query(std::string_view query);

// Decodes %XX sequences; with plus_as_space, "+" becomes a space.
std::string percent_decode(std::string_view text, bool plus_as_space);

// True when the URL's scheme is http or https (in any letter case) and a host follows.
bool is_http_url(std::string_view url);

// The host of an http(s) URL with its port when one is given ("127.0.0.1:8080"); empty
// text when the URL has no authority part.
std::string url_host(std::string_view url);

}  // namespace norvane::net
