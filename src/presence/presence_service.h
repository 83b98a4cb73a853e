// The presence service behind discord_rpc.h, with its outside parts passed in: how a Rich
// Presence client is made, where its messages go, the clock and the loop's waits. The
// program uses one instance with the real parts (discord_rpc.cpp); tests build their own.
//
// The service keeps trying to connect in the background (3 s after start, then every 30 s),
// prints the connection failure once until the next success, and pushes the wanted presence
// on every cycle while connected and at once on every switch. All state is guarded by one
// lock, held for the whole of a loop cycle; no failure reaches a caller or ends the loop.
#pragma once

#include "presence/rich_presence.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace norvane::presence {

using ClientFactory =
    std::function<std::unique_ptr<RichPresenceClient>(const std::string& application_id)>;
// Receives one message line (without the line end).
using LineSink = std::function<void(const std::string& line)>;
// Whole seconds since the Unix epoch.
using UnixClock = std::function<std::int64_t()>;
// Waits for the given time; returns false (at once) when the stop token is triggered.
using LoopWait = std::function<bool(std::stop_token, std::chrono::milliseconds)>;

struct PresenceParts {
    std::string application_id;
    ClientFactory make_client;
    LineSink print;
    UnixClock now;
    LoopWait wait;
    std::chrono::milliseconds first_delay{3000};
    std::chrono::milliseconds cycle_delay{30000};
};

// The real parts: the endpoints table's discord_application_id, DiscordIpcClient on this
// system's IPC endpoints, standard output, the system clock and a plain interruptible wait.
PresenceParts default_presence_parts();

// A wait of `duration` that ends early, returning false, once `stop` is requested.
bool interruptible_wait(std::stop_token stop, std::chrono::milliseconds duration);

// The two presences as Discord shows them, and the reduced form of either (no images).
Activity idle_presence(std::optional<std::int64_t> start);
Activity playing_presence(const std::string& version, std::optional<std::int64_t> start);
Activity reduced_presence(const Activity& full);

class PresenceService {
public:
    explicit PresenceService(PresenceParts parts);
    // Ends the loop (its wait is cut short; a cycle in progress finishes first).
    ~PresenceService();
    PresenceService(const PresenceService&) = delete;
    PresenceService& operator=(const PresenceService&) = delete;

    // Starts rpc_loop on its own thread and returns at once. Later calls do nothing.
    void start_rpc();
    void update_idle();
    void update_playing(const std::string& version);
    // Closes the connection and prints "[Discord RPC] Disconnected.". The loop goes on.
    void stop_rpc();

private:
    void rpc_loop(std::stop_token stop);
    void run_cycle();
    void print(const std::string& line);

    // Called with _lock held.
    bool _try_connect();
    void _update_presence_idle();
    void _update_presence_playing(const std::string& version);
    void _push(const Activity& full);
    void _close_quietly();

    const std::string APPLICATION_ID;
    const PresenceParts parts_;

    std::mutex _lock;
    std::unique_ptr<RichPresenceClient> _rpc;
    bool _connected = false;
    std::optional<std::int64_t> _start_time;
    std::string _current_state = "idle";
    std::string _playing_version;
    bool _suppress_log = false;

    std::jthread loop_;  // last: stopped and joined before the state above goes away
};

}  // namespace norvane::presence
