/*
 * Checks the URL text helpers against fixed examples: form encoding of single values, encoding of
 * one path segment, building a query from ordered items and parsing it back, and deciding which
 * addresses are HTTP or HTTPS and what their host part is.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace norvane::net {
namespace {

TEST(Url, FormEncodingMatchesHtmlForms) {
    struct Case {
        std::string_view text;
        std::string_view encoded;
    };
    // Unreserved characters pass through and a space becomes a plus. Every other byte becomes a
    // percent escape in upper-case hex, so the two UTF-8 bytes of one letter give two escapes.
    for (const Case& c : {Case{"", ""}, Case{"a b", "a+b"}, Case{"AZaz09_.-~", "AZaz09_.-~"},
                          Case{"a+b&c=d/e?", "a%2Bb%26c%3Dd%2Fe%3F"},
                          Case{"[[\"versions:1.20.1\"]]", "%5B%5B%22versions%3A1.20.1%22%5D%5D"},
                          Case{"\xC3\xA9*!", "%C3%A9%2A%21"}}) {
        EXPECT_EQ(form_encode(c.text), c.encoded) << c.text;
    }
}

TEST(Url, PathSegmentEncodesSlashAndSpace) {
    // Unlike form encoding, a space here becomes %20 rather than a plus. The slash and the percent
    // sign are escaped too.
    EXPECT_EQ(encode_path_segment("a b/c%d"), "a%20b%2Fc%25d");
    EXPECT_EQ(encode_path_segment("gvQqBUqZ"), "gvQqBUqZ");
}

TEST(Url, QueryRoundTripKeepsOrderAndRepeats) {
    QueryItems items{{"query", ""}, {"facets", "[[\"a b\"]]"}, {"x", "1"}, {"x", "2"}};
    std::string query = build_query(items);
    EXPECT_EQ(query, "query=&facets=%5B%5B%22a+b%22%5D%5D&x=1&x=2");
    // Parsing skips the leading question mark and turns plus back into a space, so the items come
    // back equal, in order, with key x twice.
    EXPECT_EQ(parse_query("?" + query), items);
}

TEST(Url, ParseQueryToleratesOddInput) {
    QueryItems expected{{"code", "M.a/b c"}, {"flag", ""}, {"bad", "%zz%4"}};
    // The empty pair between two ampersands is dropped, a key without an equals sign gets an empty
    // value, and broken escapes are kept as written.
    EXPECT_EQ(parse_query("code=M.a%2Fb+c&&flag&bad=%zz%4"), expected);
}

TEST(Url, OnlyHttpAndHttpsAreHttpUrls) {
    EXPECT_TRUE(is_http_url("http://127.0.0.1:80/x"));
    EXPECT_TRUE(is_http_url("HTTPS://example.org"));
    // An http scheme with no host, a scheme-relative address and look-alike schemes are all
    // refused; upper-case schemes are accepted.
    for (const char* url : {"file:///etc/passwd", "ftp://host/x", "https://", "//host/x",
                            "javascript:alert(1)", "httpx://host"}) {
        EXPECT_FALSE(is_http_url(url)) << url;
    }
    // The host keeps its port but loses the user part before the @, as well as the path, query and
    // fragment.
    EXPECT_EQ(url_host("https://user@host.example:8443/p?q#f"), "host.example:8443");
    EXPECT_EQ(url_host("http://127.0.0.1:5000"), "127.0.0.1:5000");
}

}  // namespace
}  // namespace norvane::net
