// The configuration file reader on arbitrary bytes: it either refuses them as damaged or
// returns a record that saves and reads back unchanged. Anything else (a crash, a sanitizer
// report, a hang, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norvane::config;
    std::string_view content(reinterpret_cast<const char*>(data), size);
    Record record;
    try {
        record = decode_config_text(content);
    } catch (const ConfigDamaged&) {
        return 0;
    }
    if (decode_config_text(encode_config_text(record)) != record)
        __builtin_trap();
    return 0;
}
