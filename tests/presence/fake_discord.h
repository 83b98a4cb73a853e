// A fake Discord application for the presence tests: listens on discord-ipc-N below a
// location of its own, speaks the IPC protocol (handshake, READY, SET_ACTIVITY answers,
// ping, close), records what it receives and can misbehave on request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "fake_endpoint.h"

namespace norvane::presence::testing {

struct ReceivedFrame {
    std::uint32_t opcode;
    nlohmann::json payload;
};

struct FakeDiscordBehaviour {
    bool reject_images = false;     // answer activities carrying "assets" with evt "ERROR"
    bool refuse_handshake = false;  // answer the handshake with a close frame
    std::string refusal = "Invalid Client ID";  // the close frame's message
    bool silent = false;            // never answer anything
    bool ping_first = false;        // send a ping before READY
    std::string ready_text;         // sent in place of READY's payload when not empty
};

class FakeDiscord {
public:
    FakeDiscord();
    ~FakeDiscord();
    FakeDiscord(const FakeDiscord&) = delete;
    FakeDiscord& operator=(const FakeDiscord&) = delete;

    // Where the client should look for discord-ipc-N.
    const std::string& prefix() const { return prefix_; }

    // Starts listening on discord-ipc-`index` (Discord appears).
    void start(int index = 0);
    // Drops the connection and stops listening (Discord quits). Returns once it is done.
    void go_away();

    void set_behaviour(const FakeDiscordBehaviour& behaviour);

    // Everything received so far, in order, over all connections.
    std::vector<ReceivedFrame> frames() const;
    // The "activity" of each SET_ACTIVITY received.
    std::vector<nlohmann::json> activities() const;
    // The full SET_ACTIVITY commands received.
    std::vector<nlohmann::json> activity_commands() const;
    int connections() const;

    // Waits until `ready` holds over the frames received (re-checked on every frame and
    // disconnection). False if it still does not hold after a generous guard time.
    bool wait_until(const std::function<bool(const std::vector<ReceivedFrame>&)>& ready) const;
    // Waits until the current client has disconnected (or none is connected).
    bool wait_disconnected() const;

private:
    void serve(FakeEndpoint& endpoint);
    void serve_client(FakeChannel& channel);
    bool answer(FakeChannel& channel, const ReceivedFrame& frame);
    void record(ReceivedFrame frame);

    std::string prefix_;
    std::string endpoint_name_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    FakeDiscordBehaviour behaviour_;
    std::vector<ReceivedFrame> frames_;
    int connections_ = 0;
    bool client_connected_ = false;
    std::unique_ptr<FakeEndpoint> endpoint_;
    std::thread server_;
};

}  // namespace norvane::presence::testing
