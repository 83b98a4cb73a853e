// A Rich Presence client of our own: publishes one activity to the local Discord
// application over its IPC endpoint.
//
// The client connects (handshake, answered by Discord's READY event), updates the activity
// any number of times (SET_ACTIVITY, answered with the same nonce; an answer with evt
// "ERROR" means Discord refused it) and closes. Each step waits at most `timeout` for
// Discord. A client is used by one thread at a time.
#pragma once

#include "presence/ipc_transport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace norvane::presence {

// The fields of a Discord activity that the launcher sets. Unset fields are not sent; an
// activity without any image field is sent without "assets".
struct Activity {
    std::string state;
    std::string details;
    std::optional<std::int64_t> start;  // Unix seconds
    std::optional<std::string> large_image;
    std::optional<std::string> large_text;
    std::optional<std::string> small_image;
    std::optional<std::string> small_text;

    bool operator==(const Activity&) const = default;
};

// The four operations the presence service relies on. Each failure is an exception whose
// message describes it.
class RichPresenceClient {
public:
    virtual ~RichPresenceClient() = default;
    // Fails when no Discord application can be reached or it refuses the handshake.
    virtual void connect() = 0;
    // Fails when the update cannot be delivered or Discord refuses it.
    virtual void update(const Activity& activity) = 0;
    // Tells Discord goodbye and releases the connection; the client is then unusable.
    virtual void close() = 0;
};

inline constexpr std::chrono::milliseconds kIpcTimeout{3000};

class DiscordIpcClient final : public RichPresenceClient {
public:
    // `ipc_prefix` is where the discord-ipc-N endpoints live (default_ipc_prefix()).
    DiscordIpcClient(std::string application_id, std::string ipc_prefix,
                     std::chrono::milliseconds timeout = kIpcTimeout);
    ~DiscordIpcClient() override;

    void connect() override;
    void update(const Activity& activity) override;
    void close() override;

private:
    Deadline deadline() const;
    IpcConnection& connection();
    // Runs one exchange with Discord; any failure of it drops the connection for good, since
    // the stream may be left in the middle of a frame.
    template <typename Exchange>
    auto exchange(Exchange&& body);

    std::string application_id_;
    std::string ipc_prefix_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<IpcConnection> connection_;
    std::string failure_;  // why the connection was dropped
    std::uint64_t last_nonce_ = 0;
};

}  // namespace norvane::presence
