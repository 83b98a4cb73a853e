// Outside documents bounded in nesting and size, and outside text escaped for printing.
#include <gtest/gtest.h>

#include "config/escape.h"
#include "config/json_document.h"
#include "support/temp_dir.h"

namespace norvane::config {
namespace {

// Builds the given number of opens, then "1", then the same number of closes. For example,
// nested(2, "[", "]") gives "[[1]]". With "{\"a\":" as the opener, each level adds one object.
std::string nested(int levels, std::string_view open, std::string_view close) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += open;
    text += "1";
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}

// The same table runs for plain and order-keeping JSON, so the depth check is shown to hold
// whichever type is built.
template <class Json>
void expect_depth_rules() {
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    // Depth counts only containers that are open at once. Brackets inside a string do not count,
    // and closing a container returns to its parent's level, so two siblings of kMaxDocumentDepth
    // levels each stay within the limit. An input that is never closed is still refused for depth,
    // not for syntax.
    const Case cases[] = {
        {"arrays at the limit", nested(kMaxDocumentDepth, "[", "]"), false},
        {"objects at the limit", nested(kMaxDocumentDepth, "{\"a\":", "}"), false},
        {"one array too deep", nested(kMaxDocumentDepth + 1, "[", "]"), true},
        {"objects and arrays too deep", nested(kMaxDocumentDepth / 2 + 1, "{\"a\":[", "]}"), true},
        {"100,000 levels", nested(100000, "[", "]"), true},
        {"100,000 levels, never closed", std::string(100000, '['), true},
        {"brackets inside a string", "[\"" + std::string(100000, '[') + "\\\"{\"]", false},
        {"siblings do not add up",
         "[" + nested(kMaxDocumentDepth - 1, "[", "]") + "," +
             nested(kMaxDocumentDepth - 1, "[", "]") + "]",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            try {
                parse_json_document<Json>(c.text);
                ADD_FAILURE() << "not refused";
            } catch (const DocumentRefused& e) {
                // The refusal message states the limit itself.
                EXPECT_STREQ(e.what(), "the document nests deeper than 512 levels");
            }
        } else {
            Json value = parse_json_document<Json>(c.text);
            Json copy = value;  // what a deeper value would not survive
            // An accepted document must equal what the library's own parser builds from the same
            // text.
            EXPECT_EQ(copy, Json::parse(c.text));
        }
    }
}

TEST(JsonDocument, NestingIsBoundedBeforeTheValueIsBuilt) {
    expect_depth_rules<nlohmann::json>();
    expect_depth_rules<nlohmann::ordered_json>();
}

TEST(JsonDocument, TextThatIsNotJsonFailsAsTheParserSays) {
    // Syntax errors and a lone surrogate escape keep the library's parse_error; only depth is
    // turned into DocumentRefused.
    for (const char* text : {"", "{", "[1,]", "{} x", "nul", "\"\\ud800\""}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_json_document<nlohmann::ordered_json>(text),
                     nlohmann::json::parse_error);
    }
    auto value = parse_json_document<nlohmann::ordered_json>(" {\"b\": 1, \"a\": [true, null]} ");
    // ordered_json keeps b before a. Whitespace around the top-level value is accepted.
    EXPECT_EQ(value.dump(), R"({"b":1,"a":[true,null]})");  // the order kept
}

TEST(JsonDocument, FilesAreBoundedInSizeBeforeTheyAreRead) {
    test::TempDir folder;
    test::write_bytes(folder / "at-limit.json", std::string(100, ' '));
    // The limit is inclusive: a file of exactly 100 bytes is read whole.
    EXPECT_EQ(read_document_file(folder / "at-limit.json", 100).size(), 100u);
    test::write_bytes(folder / "over.json", std::string(101, ' '));
    try {
        read_document_file(folder / "over.json", 100);
        ADD_FAILURE() << "not refused";
    } catch (const DocumentRefused& e) {
        EXPECT_STREQ(e.what(), "the document exceeds the limit of 100 bytes");
    }
    // 1 GiB that is not there (a sparse file): refused by its size, never read.
    std::ofstream(folder / "huge.json").close();
    // resize_file extends the file without writing data. With a limit of 16 MiB (16u << 20), the
    // file must be refused from its size alone.
    std::filesystem::resize_file(folder / "huge.json", std::uint64_t{1} << 30);
    EXPECT_THROW(read_document_file(folder / "huge.json", 16u << 20), DocumentRefused);

    for (const char* name : {"missing.json", ""}) {
        SCOPED_TRACE(name);
        try {
            read_document_file(folder / name, 100);  // "" names the folder itself
            ADD_FAILURE() << "no failure";
        } catch (const DocumentRefused&) {
            // A missing file or a folder is a read failure, not a size refusal, so catching
            // DocumentRefused here counts as a failure.
            ADD_FAILURE() << "refused for its size";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "cannot be read");
        }
    }
}

TEST(Escape, ControlCharactersBecomeEscapes) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"1.20.1", "1.20.1"},
        {"", ""},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("\x1b]0;owned\x07\x00z", 12), "\\x1b]0;owned\\x07\\x00z"},
        {"\x7f\x01\x1f", "\\x7f\\x01\\x1f"},
        {"\xc2\x9b"
         "2J \xc2\x85",
         "\\u009b2J \\u0085"},  // C1: CSI, NEL
        {"J\xc3\xb6rg \xc2\xa0 \xe2\x82\xac \xf0\x9f\x98\x80",
         "J\xc3\xb6rg \xc2\xa0 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"C:\\Games\\.minecraft \\x1b", "C:\\Games\\.minecraft \\x1b"},  // kept as it is
        {"\xff\xc2", "\xff\xc2"},                                        // not UTF-8: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(escape_control_characters(c.text), c.escaped);
        // Escaping is idempotent because a backslash is never escaped, as the path case shows.
        // Running it twice over already escaped text never doubles the escapes.
        EXPECT_EQ(escape_control_characters(c.escaped), c.escaped);
    }
}

}  // namespace
}  // namespace norvane::config
