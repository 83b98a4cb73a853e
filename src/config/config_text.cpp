/*
 * Converts a Record to and from the configuration file's text. Encoding dumps the JSON with every
 * non-ASCII character escaped, then encodes it as Base64. Decoding reverses this with a check at
 * each step: size, Base64, strict UTF-8, no BOM, a bounded nesting depth and a top-level object.
 * Each failure becomes ConfigDamaged.
 */
#include "config/config_text.h"

#include "config/base64.h"
#include "config/json_document.h"

namespace norvane::config {
namespace {

// The number of continuation bytes after a lead byte and the allowed range of the first of
// them (the narrower ranges exclude overlong forms, surrogates and code points past U+10FFFF).
struct LeadRule {
    int continuation;
    unsigned char low;
    unsigned char high;
};

// Bytes 0x80–0xC1 and 0xF5–0xFF are no valid lead. For example, E0 needs A0–BF next, because E0
// 80–9F would encode a code point below U+0800 in three bytes.
bool lead_rule(unsigned char lead, LeadRule& rule) {
    if (lead >= 0xC2 && lead <= 0xDF)
        rule = {1, 0x80, 0xBF};
    else if (lead == 0xE0)
        rule = {2, 0xA0, 0xBF};
    else if (lead == 0xED)
        rule = {2, 0x80, 0x9F};
    else if (lead >= 0xE1 && lead <= 0xEF)
        rule = {2, 0x80, 0xBF};
    else if (lead == 0xF0)
        rule = {3, 0x90, 0xBF};
    else if (lead >= 0xF1 && lead <= 0xF3)
        rule = {3, 0x80, 0xBF};
    else if (lead == 0xF4)
        rule = {3, 0x80, 0x8F};
    else
        return false;
    return true;
}

bool is_continuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

Record parse_json(const std::string& text) {
    // Nothing may come before the JSON text, not even a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF"))
        throw ConfigDamaged("The configuration starts with a BOM");
    try {
        // DocumentRefused is thrown while the depth is exceeded; other parse errors reach the
        // caller with nlohmann's message.
        return parse_json_document<Record>(text);
    } catch (const DocumentRefused&) {
        throw ConfigDamaged("The configuration nests too deep");
    } catch (const Record::exception& e) {
        throw ConfigDamaged(e.what());
    }
}

}  // namespace

// For example, "\xED\xA0\x80" encodes the surrogate U+D800: ED limits the next byte to 80–9F, A0
// is outside that range, and the result is false.
bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i++]);
        if (lead < 0x80)
            continue;
        LeadRule rule{};
        // The length test comes before any indexing, so a sequence cut off at the end returns
        // false instead of reading past the view.
        if (!lead_rule(lead, rule) || i + static_cast<size_t>(rule.continuation) > bytes.size())
            return false;
        unsigned char first = static_cast<unsigned char>(bytes[i]);
        if (first < rule.low || first > rule.high)
            return false;
        // Only the first continuation has the narrowed range; the others only need to be 80–BF.
        for (int k = 1; k < rule.continuation; ++k) {
            if (!is_continuation(static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)])))
                return false;
        }
        i += static_cast<size_t>(rule.continuation);
    }
    return true;
}

std::string to_json_text(const Record& record) {
    try {
        // The arguments are: indent 4 with spaces, ensure_ascii true so the output is ASCII, and
        // the strict handler, which throws on invalid UTF-8 instead of replacing it.
        return record.dump(4, ' ', true, Record::error_handler_t::strict);
    } catch (const Record::exception& e) {
        throw std::runtime_error(std::string("cannot write the configuration as JSON: ") +
                                 e.what());
    }
}

std::string encode_config_text(const Record& record) {
    // The limit applies to the Base64 text, which is about 4/3 the size of the JSON.
    std::string content = base64_encode(to_json_text(record));
    if (content.size() > kMaxConfigFileSize) {
        throw std::runtime_error("the configuration is too large to be saved (" +
                                 std::to_string(content.size()) + " bytes)");
    }
    return content;
}

Record decode_config_text(std::string_view content) {
    // The size is checked before decoding, so oversized content is never decoded.
    if (content.size() > kMaxConfigFileSize)
        throw ConfigDamaged("The configuration is too large");
    std::string text;
    try {
        text = base64_decode(content);
    } catch (const Base64Error& e) {
        throw ConfigDamaged(e.what());
    }
    if (!is_valid_utf8(text))
        throw ConfigDamaged("The configuration is not UTF-8");
    Record record = parse_json(text);
    if (!record.is_object())
        throw ConfigDamaged("The configuration is not a JSON object");
    return record;
}

}  // namespace norvane::config
