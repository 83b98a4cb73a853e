/*
 * Speaks Discord's IPC protocol over an IpcConnection. Each request is written as a frame, then
 * next_frame reads frames, answering pings, until the awaited reply arrives. parse_payload insists
 * on a JSON object, and close frames and ERROR events become IpcError with Discord's reason.
 * DiscordIpcClient wraps every request in exchange, which drops the connection on any failure and
 * remembers why; later calls fail with that message until connect opens a new connection.
 */
#include "presence/rich_presence.h"

#include "config/json_document.h"
#include "presence/ipc_frame.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace norvane::presence {
namespace {

using Json = nlohmann::ordered_json;

// The next frame that is not part of a ping exchange; pings are answered on the way.
Frame next_frame(IpcConnection& connection, Deadline deadline) {
    for (;;) {
        Frame frame = read_frame(connection, deadline);
        if (frame.opcode == Opcode::ping) {
            // The pong echoes the ping's payload unchanged. Pongs are skipped, so callers see only
            // the other frames.
            const std::string pong = encode_frame(Opcode::pong, frame.payload);
            connection.write_all(pong.data(), pong.size(), deadline);
        } else if (frame.opcode != Opcode::pong) {
            return frame;
        }
    }
}

Json parse_payload(const Frame& frame) {
    Json message;
    try {
        // DocumentRefused is reported with its reason. A plain JSON parse error leaves message
        // null, so it fails the object check below.
        message = config::parse_json_document<Json>(frame.payload);
    } catch (const config::DocumentRefused& e) {
        throw IpcError(std::string("Discord sent a message that is refused: ") + e.what());
    } catch (const Json::exception&) {
        // Not JSON: refused below.
    }
    if (!message.is_object()) {
        throw IpcError("Discord sent a message that is not a JSON object");
    }
    return message;
}

std::string text_field(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    // A non-string value comes back as its JSON text, so a numeric code 5 reads as "5"; a missing
    // or null key gives an empty string.
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The reason Discord gives in a close frame or an ERROR answer ({"code":..,"message":..}).
std::string reason(const Json& data) {
    if (!data.is_object()) return "no reason given";
    std::string text = text_field(data, "message");
    const std::string code = text_field(data, "code");
    if (text.empty()) text = "no reason given";
    // Example: {"message":"bad","code":5} gives "bad (code 5)", and an empty message becomes "no
    // reason given".
    return code.empty() ? text : text + " (code " + code + ")";
}

Json activity_json(const Activity& activity) {
    Json json = {{"state", activity.state}, {"details", activity.details}};
    if (activity.start) json["timestamps"] = {{"start", *activity.start}};
    Json assets = Json::object();
    // Each of the four optional fields is paired with its JSON key, so one loop copies only the
    // set ones into assets.
    const std::pair<const char*, const std::optional<std::string>*> images[] = {
        {"large_image", &activity.large_image},
        {"large_text", &activity.large_text},
        {"small_image", &activity.small_image},
        {"small_text", &activity.small_text},
    };
    for (const auto& [key, value] : images) {
        if (*value) assets[key] = **value;
    }
    if (!assets.empty()) json["assets"] = std::move(assets);
    return json;
}

}  // namespace

DiscordIpcClient::DiscordIpcClient(std::string application_id, std::string ipc_prefix,
                                   std::chrono::milliseconds timeout)
    : application_id_(std::move(application_id)),
      ipc_prefix_(std::move(ipc_prefix)),
      timeout_(timeout) {}

DiscordIpcClient::~DiscordIpcClient() = default;

Deadline DiscordIpcClient::deadline() const { return std::chrono::steady_clock::now() + timeout_; }

IpcConnection& DiscordIpcClient::connection() {
    // After a dropped connection, the remembered failure becomes the message, so the caller learns
    // why and not just that there is no connection.
    if (!connection_) throw IpcError(failure_.empty() ? "not connected to Discord" : failure_);
    return *connection_;
}

template <typename Exchange>
auto DiscordIpcClient::exchange(Exchange&& body) {
    try {
        return body(connection());
    } catch (const std::exception& e) {
        // Only the first failure is kept: once connection_ is gone, a later failure leaves
        // failure_ as it is.
        if (connection_) failure_ = e.what();
        connection_.reset();
        throw;
    }
}

void DiscordIpcClient::connect() {
    if (connection_) return;
    // One deadline covers opening the endpoint, the handshake and the wait for READY together.
    const Deadline until = deadline();
    connection_ = open_ipc_connection(ipc_prefix_, until);
    failure_.clear();
    exchange([&](IpcConnection& ipc) {
        write_frame(ipc, Opcode::handshake, Json{{"v", 1}, {"client_id", application_id_}},
                    until);
        for (;;) {
            const Frame frame = next_frame(ipc, until);
            const Json message = parse_payload(frame);
            if (frame.opcode == Opcode::close) {
                throw IpcError("Discord refused the connection: " + reason(message));
            }
            // Any other frame that arrives before READY is read and ignored.
            if (text_field(message, "cmd") == "DISPATCH" && text_field(message, "evt") == "READY") {
                return;
            }
        }
    });
}

void DiscordIpcClient::update(const Activity& activity) {
    const Deadline until = deadline();
    // A fresh nonce for each update lets the loop skip stale answers to earlier commands and match
    // only this one.
    const std::string nonce = std::to_string(++last_nonce_);
    const Json command = {
        {"cmd", "SET_ACTIVITY"},
        {"args", {{"pid", current_process_id()}, {"activity", activity_json(activity)}}},
        {"nonce", nonce},
    };
    const Json answer = exchange([&](IpcConnection& ipc) {
        write_frame(ipc, Opcode::frame, command, until);
        for (;;) {
            const Frame frame = next_frame(ipc, until);
            Json message = parse_payload(frame);
            if (frame.opcode == Opcode::close) {
                throw IpcError("Discord closed the connection: " + reason(message));
            }
            if (text_field(message, "nonce") == nonce) return message;
        }
    });
    // A refusal is a clean answer: the connection stays usable.
    if (text_field(answer, "evt") == "ERROR") {
        // A missing data field is passed as null, which reason turns into "no reason given".
        const auto data = answer.find("data");
        throw IpcError("Discord rejected the activity: " +
                       reason(data == answer.end() ? Json() : *data));
    }
}

void DiscordIpcClient::close() {
    if (!connection_) return;
    // The connection is moved out first, so the client counts as closed even if writing the close
    // frame throws. The connection is released when ipc goes out of scope.
    const std::unique_ptr<IpcConnection> ipc = std::move(connection_);
    failure_ = "the connection to Discord was closed";
    write_frame(*ipc, Opcode::close, Json::object(), deadline());
}

}  // namespace norvane::presence
