/*
 * Turns JSON messages into Discord IPC frames and back. encode_frame builds the eight-byte
 * little-endian header plus payload, and write_frame serialises JSON through it onto a connection.
 * read_frame reads a header, checks its opcode and length, and then reads exactly that many
 * payload bytes, all under one deadline.
 */
#include "presence/ipc_frame.h"

#include <array>

namespace norvane::presence {
namespace {

// Appends the low byte first, so 1 becomes the bytes 01 00 00 00.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }
}

std::uint32_t get_u32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::string encode_frame(Opcode opcode, std::string_view payload) {
    std::string out;
    out.reserve(8 + payload.size());
    put_u32(out, static_cast<std::uint32_t>(opcode));
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

void write_frame(IpcConnection& connection, Opcode opcode, const nlohmann::ordered_json& payload,
                 Deadline deadline) {
    const std::string bytes = encode_frame(opcode, payload.dump());
    connection.write_all(bytes.data(), bytes.size(), deadline);
}

Frame read_frame(IpcConnection& connection, Deadline deadline) {
    std::array<unsigned char, 8> header{};
    connection.read_exact(header.data(), header.size(), deadline);
    const std::uint32_t opcode = get_u32(header.data());
    const std::uint32_t length = get_u32(header.data() + 4);
    // Opcodes run from 0 to 4, so anything above pong is unknown; the check comes before any
    // payload is read.
    if (opcode > static_cast<std::uint32_t>(Opcode::pong)) {
        throw IpcError("Discord sent an unknown message type " + std::to_string(opcode));
    }
    // Checked before allocating, so a garbled header cannot make the string below ask for up to 4
    // GiB.
    if (length > kMaxFramePayload) {
        throw IpcError("Discord sent an oversized message (" + std::to_string(length) + " bytes)");
    }
    Frame frame{static_cast<Opcode>(opcode), std::string(length, '\0')};
    if (length > 0) connection.read_exact(frame.payload.data(), length, deadline);
    return frame;
}

}  // namespace norvane::presence
