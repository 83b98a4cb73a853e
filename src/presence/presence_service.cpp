/*
 * Runs the presence logic. A background thread waits, then on each cycle takes the lock, connects
 * if needed and pushes the idle or playing activity; update calls from other threads record the
 * wanted state and push it at once when connected. Every outside effect goes through the
 * PresenceParts given at construction. A failed push during a cycle marks the service
 * disconnected, so the next cycle reconnects.
 */
#include "presence/presence_service.h"

#include "config/endpoints.h"
#include "norvane/build_settings.h"

#include <condition_variable>
#include <exception>
#include <iostream>
#include <utility>

namespace norvane::presence {
namespace {

// The two values _current_state takes; run_cycle treats any value other than kPlaying as idle.
const char* kIdle = "idle";
const char* kPlaying = "playing";

std::string message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The application id from the endpoints table; its build default when the table's override
// cannot be read (that failure is reported by whoever else reads the table).
std::string configured_application_id() {
    try {
        return config::endpoints().discord_application_id;
    } catch (const std::exception&) {
        return build_settings::kDiscordApplicationId;
    }
}

}  // namespace

bool interruptible_wait(std::stop_token stop, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so wait_for returns false both on timeout and on stop, and the
    // stop_requested check tells the two apart. The mutex can be local because nothing ever
    // notifies; only the stop token wakes the wait early.
    return !wake.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

PresenceParts default_presence_parts() {
    PresenceParts parts;
    parts.application_id = configured_application_id();
    parts.make_client = [](const std::string& application_id) {
        return std::make_unique<DiscordIpcClient>(application_id, default_ipc_prefix());
    };
    parts.print = [](const std::string& line) { std::cout << line << std::endl; };
    parts.now = [] {
        using namespace std::chrono;
        // Whole Unix seconds, the unit Activity::start is kept in.
        return static_cast<std::int64_t>(
            duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    };
    parts.wait = interruptible_wait;
    return parts;
}

Activity idle_presence(std::optional<std::int64_t> start) {
    return {.state = "Waiting in Launcher",
            .details = "NorvaneClient Launcher",
            .start = start,
            .large_image = "norvane_logo",
            .large_text = "NorvaneClient"};
}

Activity playing_presence(const std::string& version, std::optional<std::int64_t> start) {
    return {.state = "Playing " + version,
            .details = "Minecraft \u2014 NorvaneClient",
            .start = start,
            .large_image = "norvane_logo",
            .large_text = "NorvaneClient",
            .small_image = "fabric_logo",
            .small_text = "Fabric \u00b7 " + version};
}

// Keeps the texts and start time but drops every image field, so activity_json sends no assets.
Activity reduced_presence(const Activity& full) {
    return {.state = full.state, .details = full.details, .start = full.start};
}

PresenceService::PresenceService(PresenceParts parts)
    : APPLICATION_ID(parts.application_id), parts_(std::move(parts)) {}

PresenceService::~PresenceService() = default;

void PresenceService::start_rpc() {
    try {
        std::lock_guard guard(_lock);
        if (loop_.joinable()) return;
        loop_ = std::jthread([this](std::stop_token stop) { rpc_loop(std::move(stop)); });
    } catch (...) {
        // Without a thread there is no presence; the launcher works on regardless.
    }
}

void PresenceService::update_idle() {
    try {
        std::lock_guard guard(_lock);
        _current_state = kIdle;
        // When not connected, only the wanted state is recorded; the next successful cycle pushes
        // it.
        if (_connected && _rpc) _update_presence_idle();
    } catch (...) {
        // A broken connection is found by the loop's next cycle.
    }
}

void PresenceService::update_playing(const std::string& version) {
    try {
        std::lock_guard guard(_lock);
        _current_state = kPlaying;
        _playing_version = version;
        if (_connected && _rpc) _update_presence_playing(version);
    } catch (...) {
        // A broken connection is found by the loop's next cycle.
    }
}

void PresenceService::stop_rpc() {
    try {
        std::lock_guard guard(_lock);
        // Only a live connection is told goodbye. The client is dropped either way, so the next
        // cycle builds a new one and reconnects.
        if (_rpc && _connected) _close_quietly();
        _rpc.reset();
        _connected = false;
        print("[Discord RPC] Disconnected.");
    } catch (...) {
    }
}

void PresenceService::rpc_loop(std::stop_token stop) {
    // A stop during the first delay ends the loop before any connection attempt.
    if (!parts_.wait(stop, parts_.first_delay)) return;
    do {
        run_cycle();
    } while (parts_.wait(stop, parts_.cycle_delay));
}

void PresenceService::run_cycle() {
    try {
        std::lock_guard guard(_lock);
        // Reconnecting and pushing happen under one lock, so no update call can interleave with a
        // cycle.
        if (!_connected) _try_connect();
        if (!_connected || !_rpc) return;
        try {
            if (_current_state == kPlaying) {
                _update_presence_playing(_playing_version);
            } else {
                _update_presence_idle();
            }
        } catch (...) {
            // Both the full and the reduced push failed, so the service marks itself disconnected
            // and the next cycle builds a new client.
            print("[Discord RPC] Connection lost: " + message_of(std::current_exception()));
            _connected = false;
            _close_quietly();
        }
    } catch (...) {
        // Nothing stops the loop.
    }
}

void PresenceService::print(const std::string& line) {
    try {
        parts_.print(line);
    } catch (...) {
    }
}

bool PresenceService::_try_connect() {
    try {
        // The old client is destroyed before the new one is made, so each attempt starts from a
        // fresh connection.
        _rpc.reset();
        _rpc = parts_.make_client(APPLICATION_ID);
        if (!_rpc) throw std::runtime_error("no Rich Presence client available");
        _rpc->connect();
    } catch (...) {
        // Only the first failure after a success is printed. Later ones stay silent until
        // _try_connect succeeds and clears the flag.
        if (!_suppress_log) {
            print("[Discord RPC] Could not connect to Discord: " +
                  message_of(std::current_exception()));
            print("[Discord RPC] Will keep retrying silently in the background...");
            _suppress_log = true;
        }
        _rpc.reset();
        _connected = false;
        return false;
    }
    _connected = true;
    _suppress_log = false;
    // The start time is taken only at the first connection and kept across reconnects, so every
    // later activity carries the same start.
    if (!_start_time) _start_time = parts_.now();
    print("[Discord RPC] Connected to Discord successfully.");
    return true;
}

void PresenceService::_update_presence_idle() { _push(idle_presence(_start_time)); }

void PresenceService::_update_presence_playing(const std::string& version) {
    _push(playing_presence(version, _start_time));
}

void PresenceService::_push(const Activity& full) {
    if (!_rpc) return;
    try {
        _rpc->update(full);
    } catch (...) {
        // If the full activity throws, one retry without images follows; if that also throws, the
        // exception goes to the caller.
        _rpc->update(reduced_presence(full));
    }
}

void PresenceService::_close_quietly() {
    try {
        _rpc->close();
    } catch (...) {
    }
}

}  // namespace norvane::presence
