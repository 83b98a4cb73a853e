#include "config/config_text.h"

#include <gtest/gtest.h>

#include "config/base64.h"
#include "config/json_document.h"

namespace norvane::config {
namespace {

TEST(ConfigText, JsonTextIsIndentedAsciiWithLowerCaseEscapes) {
    Record record;
    record["last_username"] = "J\xC3\xB6rg\xF0\x9F\x98\x80";  // "Jörg" + U+1F600
    record["jvm_ram"] = 4;
    record["session_data"] = {{"username", "\xE2\x82\xAC"}, {"uuid", ""}};
    record["cape_enabled"] = false;
    record["empty_object"] = Record::object();
    record["empty_list"] = Record::array();
    record["list"] = {1, "a\nb\x7F"};
    EXPECT_EQ(to_json_text(record),
              "{\n"
              "    \"last_username\": \"J\\u00f6rg\\ud83d\\ude00\",\n"
              "    \"jvm_ram\": 4,\n"
              "    \"session_data\": {\n"
              "        \"username\": \"\\u20ac\",\n"
              "        \"uuid\": \"\"\n"
              "    },\n"
              "    \"cape_enabled\": false,\n"
              "    \"empty_object\": {},\n"
              "    \"empty_list\": [],\n"
              "    \"list\": [\n"
              "        1,\n"
              "        \"a\\nb\\u007f\"\n"
              "    ]\n"
              "}");
}

TEST(ConfigText, FileIsOneLineOfBase64AndReadsBackInOrder) {
    Record record;
    record["zeta"] = 1;
    record["alpha"] = {{"nested_unknown", {1, 2}}};
    record["name"] = "\xF0\x9F\x98\x80";
    std::string content = encode_config_text(record);
    // The content is exactly the Base64 of to_json_text, so any change to the JSON layout changes
    // the bytes on disk.
    EXPECT_EQ(content, base64_encode(to_json_text(record)));
    // No newline or other character outside the alphabet and padding may appear, so the file is
    // one line.
    EXPECT_EQ(content.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    Record back = decode_config_text(content);
    // Comparing dump() rather than the records also checks order: zeta was inserted before alpha
    // and must come back first.
    EXPECT_EQ(back.dump(), record.dump());  // same keys in the same order
}

// Invalid UTF-8 is refused on both the plain JSON path and the full encode path. Keys are checked
// as well as values. The key here is the overlong form that the Utf8 test lists as invalid.
TEST(ConfigText, TextThatIsNotUtf8CannotBeWritten) {
    Record record;
    record["skin_path"] = "C:\\skins\\\xFF.png";
    EXPECT_THROW(to_json_text(record), std::runtime_error);
    Record bad_key;
    bad_key["\xC0\xAF"] = 1;
    EXPECT_THROW(encode_config_text(bad_key), std::runtime_error);
}

// Each group of three bytes gives four characters. One byte left over gives two characters plus
// "==", and two bytes left over give three characters plus "=".
TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("\xFF\xFE\xFD"), "//79");
}

// Whitespace and other characters outside the alphabet are dropped wherever they appear. Padding
// is strict: it may only close the final group, its length must fit the characters left over, and
// nothing may follow it.
TEST(Base64, SkipsCharactersOutsideTheAlphabetButNotWrongPadding) {
    struct Case {
        std::string text;
        const char* decoded;  // null: the text counts as damaged
    } cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\r\nYmFy\n", "foobar"},
        {" Zm 9v\tYm*Fy!", "foobar"},
        {"Zm8=\n", "fo"},
        {"Zg==", "f"},
        {"", ""},
        {"Zm8", nullptr},       // padding missing
        {"Zg=", nullptr},       // too little padding
        {"Zm8==", nullptr},     // too much padding
        {"Zm9v====", nullptr},  // padding where none belongs
        {"Zg==Zg==", nullptr},  // data after the padding
        {"Zm9vY", nullptr},     // one character left over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.decoded) {
            EXPECT_EQ(base64_decode(c.text), c.decoded);
        } else {
            EXPECT_THROW(base64_decode(c.text), Base64Error);
        }
    }
}

// Cases sit on each side of the surrogate range and at the top of Unicode. Overlong, truncated and
// stray-continuation forms must all fail.
TEST(Utf8, AcceptsOnlyWellFormedSequences) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xC3\xA9", true},           // U+00E9
        {"\xED\x9F\xBF", true},       // U+D7FF, last before the surrogates
        {"\xEE\x80\x80", true},       // U+E000, first after them
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xF0\x80\x80\xAF", false},  // overlong, four bytes
        {"\xED\xA0\x80", false},      // U+D800, a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},  // continuation without a lead
        {"\xC3", false},  // cut short
        {"\xE2\x82", false},
        {"\xE2\x28\xA1", false},  // bad continuation
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        // PrintToString shows each byte escaped, so a failing case is readable in the trace.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
}

TEST(ConfigText, DamagedContentIsRecognised) {
    // This is one array level beyond kMaxDocumentDepth. deep_ok puts kMaxDocumentDepth - 1 arrays
    // inside an object, so with the object it reaches exactly the limit and must be accepted.
    std::string deep(kMaxDocumentDepth + 1, '[');
    deep += std::string(kMaxDocumentDepth + 1, ']');
    std::string deep_ok = "{\"a\":" + std::string(kMaxDocumentDepth - 1, '[') +
                          std::string(kMaxDocumentDepth - 1, ']') + "}";
    struct Case {
        const char* name;
        std::string content;
    } damaged[] = {
        {"empty", ""},
        {"not Base64", "hello world"},
        {"not JSON", base64_encode("hello")},
        {"JSON array", base64_encode("[1, 2]")},
        {"JSON text", base64_encode("\"text\"")},
        {"JSON null", base64_encode("null")},
        {"trailing garbage", base64_encode("{} x")},
        {"invalid UTF-8", base64_encode("{\"a\": \"\xFF\"}")},
        {"overlong UTF-8", base64_encode("{\"a\": \"\xC0\xAF\"}")},
        {"encoded surrogate", base64_encode("{\"a\": \"\xED\xA0\x80\"}")},
        {"lone surrogate escape", base64_encode("{\"a\": \"\\ud800\"}")},
        {"byte-order mark", base64_encode("\xEF\xBB\xBF{}")},
        {"too deep", base64_encode(deep)},
        {"wrong padding", base64_encode("{}").substr(0, 3)},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.name);
        // Errors from Base64, JSON syntax, top-level type, encoding and depth must all arrive as
        // ConfigDamaged, not as the parser's own exception types.
        EXPECT_THROW(decode_config_text(c.content), ConfigDamaged);
    }
    // Each array in the chain under "a" holds only the next array, so its size is 1.
    EXPECT_EQ(decode_config_text(base64_encode(deep_ok))["a"].size(), 1u);
    // A valid two-byte sequence comes back as the same raw bytes, not as an escape.
    EXPECT_EQ(decode_config_text(base64_encode("{\"a\": \"\xC3\xA9\"}"))["a"], "\xC3\xA9");
}

}  // namespace
}  // namespace norvane::config
