/*
 * Holds the platform-independent parts of the transport: the error type with escaped messages,
 * endpoint naming, and the Unix folder lookup. The lookup takes its environment reader as a
 * parameter, so any set of variables can be fed to it.
 */
#include "presence/ipc_transport.h"

#include "config/escape.h"

namespace norvane::presence {

IpcError::IpcError(const std::string& message)
    : std::runtime_error(config::escape_control_characters(message)) {}

std::string ipc_endpoint(const std::string& prefix, int index) {
    return prefix + "discord-ipc-" + std::to_string(index);
}

std::string unix_ipc_prefix(
    const std::function<std::optional<std::string>(const std::string&)>& lookup) {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        std::optional<std::string> folder = lookup(variable);
        if (!folder || folder->empty()) continue;
        if (folder->back() != '/') folder->push_back('/');
        return *folder;
    }
    return "/tmp/";
}

}  // namespace norvane::presence
