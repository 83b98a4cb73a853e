// Discord's local IPC framing: a little-endian 32-bit opcode, a little-endian 32-bit payload
// length, then the payload, a UTF-8 JSON document.
#pragma once

#include "presence/ipc_transport.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace norvane::presence {

enum class Opcode : std::uint32_t { handshake = 0, frame = 1, close = 2, ping = 3, pong = 4 };

struct Frame {
    Opcode opcode;
    std::string payload;
};

// Frames longer than this are taken as a broken stream rather than allocated.
inline constexpr std::uint32_t kMaxFramePayload = 1u << 20;

// Header and payload as sent on the wire.
std::string encode_frame(Opcode opcode, std::string_view payload);

void write_frame(IpcConnection& connection, Opcode opcode, const nlohmann::ordered_json& payload,
                 Deadline deadline);
// Reads one whole frame. Throws IpcError for an unknown opcode or an oversized payload.
Frame read_frame(IpcConnection& connection, Deadline deadline);

}  // namespace norvane::presence
