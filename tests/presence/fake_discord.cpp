/*
 * Runs a fake Discord IPC server on a thread of its own. start() listens on an endpoint under a
 * private prefix and spawns serve(), which takes one client at a time and reads its frames until
 * the client goes or answer() ends the connection. Each received frame is recorded under mutex_
 * and wakes changed_, so wait_until() and wait_disconnected() block until a test's condition holds
 * or the guard time runs out. The destructor calls go_away(), which interrupts the endpoint and
 * joins the thread, before it removes the prefix.
 */
#include "fake_discord.h"

#include <stdexcept>

#include "presence/ipc_transport.h"

namespace norvane::presence::testing {
namespace {

using Json = nlohmann::json;

// Upper bound on every wait, so a condition that never holds fails the test instead of hanging it.
constexpr auto kGuardTime = std::chrono::seconds(20);

// The wire format written out by hand here, independently of the client's own encoder.
std::string frame_bytes(std::uint32_t opcode, const std::string& body) {
    std::string out;
    for (std::uint32_t value : {opcode, static_cast<std::uint32_t>(body.size())}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out + body;
}

bool send_text(FakeChannel& channel, std::uint32_t opcode, const std::string& payload) {
    const std::string bytes = frame_bytes(opcode, payload);
    return channel.write_all(bytes.data(), bytes.size());
}

bool send(FakeChannel& channel, std::uint32_t opcode, const Json& payload) {
    return send_text(channel, opcode, payload.dump());
}

// False when the channel ends before a whole frame arrives. The body is parsed with exceptions
// off, so bad JSON is recorded as a discarded value instead of throwing.
bool receive(FakeChannel& channel, ReceivedFrame& frame) {
    unsigned char header[8];
    if (!channel.read_exact(header, sizeof header)) return false;
    std::uint32_t values[2] = {0, 0};
    for (int v = 0; v < 2; ++v) {
        for (int i = 0; i < 4; ++i) values[v] |= std::uint32_t{header[4 * v + i]} << (8 * i);
    }
    std::string body(values[1], '\0');
    // A zero-length body skips the read and parses as discarded.
    if (values[1] > 0 && !channel.read_exact(body.data(), body.size())) return false;
    frame.opcode = values[0];
    frame.payload = Json::parse(body, nullptr, false);
    return true;
}

// A missing "args" or a missing "activity" both give a JSON null.
Json activity_of(const Json& command) {
    if (!command.is_object() || !command.contains("args")) return nullptr;
    const Json& args = command["args"];
    return args.is_object() && args.contains("activity") ? args["activity"] : Json();
}

}  // namespace

FakeDiscord::FakeDiscord() : prefix_(make_fake_prefix()) {}

FakeDiscord::~FakeDiscord() {
    go_away();
    remove_fake_prefix(prefix_);
}

void FakeDiscord::start(int index) {
    if (endpoint_) throw std::logic_error("the fake Discord is already running");
    endpoint_ = FakeEndpoint::listen(ipc_endpoint(prefix_, index));
    // The raw endpoint pointer stays valid because go_away() joins the thread before resetting
    // endpoint_.
    server_ = std::thread([this, endpoint = endpoint_.get()] { serve(*endpoint); });
}

void FakeDiscord::go_away() {
    if (!endpoint_) return;
    // Wakes the blocked accept() or channel read, so serve() returns and the join below cannot
    // block forever.
    endpoint_->interrupt();
    server_.join();
    endpoint_.reset();
}

void FakeDiscord::set_behaviour(const FakeDiscordBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

std::vector<ReceivedFrame> FakeDiscord::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<Json> FakeDiscord::activity_commands() const {
    std::vector<Json> commands;
    // Opcode 1 frames are commands; only those whose "cmd" is SET_ACTIVITY are kept.
    for (const ReceivedFrame& frame : frames()) {
        if (frame.opcode == 1 && frame.payload.is_object() &&
            frame.payload.value("cmd", "") == "SET_ACTIVITY") {
            commands.push_back(frame.payload);
        }
    }
    return commands;
}

std::vector<Json> FakeDiscord::activities() const {
    std::vector<Json> result;
    for (const Json& command : activity_commands()) result.push_back(activity_of(command));
    return result;
}

int FakeDiscord::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool FakeDiscord::wait_until(
    const std::function<bool(const std::vector<ReceivedFrame>&)>& ready) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuardTime, [&] { return ready(frames_); });
}

bool FakeDiscord::wait_disconnected() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuardTime, [&] { return !client_connected_; });
}

void FakeDiscord::record(ReceivedFrame frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
    changed_.notify_all();
}

void FakeDiscord::serve(FakeEndpoint& endpoint) {
    // The next accept() runs only after serve_client() returns, so a second client waits until the
    // first is done.
    while (std::unique_ptr<FakeChannel> channel = endpoint.accept()) {
        {
            std::lock_guard lock(mutex_);
            ++connections_;
            client_connected_ = true;
        }
        serve_client(*channel);
        // The channel is released before client_connected_ is cleared, so wait_disconnected()
        // returns only after the connection has closed on this side.
        channel.reset();
        std::lock_guard lock(mutex_);
        client_connected_ = false;
        changed_.notify_all();
    }
}

void FakeDiscord::serve_client(FakeChannel& channel) {
    ReceivedFrame frame;
    while (receive(channel, frame)) {
        // Recorded before answering, so a frame shows up even when the reply fails or closes the
        // connection.
        record(frame);
        if (!answer(channel, frame)) return;
    }
}

// Answers one frame like Discord would; false when the connection should end.
bool FakeDiscord::answer(FakeChannel& channel, const ReceivedFrame& frame) {
    FakeDiscordBehaviour behaviour;
    {
        std::lock_guard lock(mutex_);
        behaviour = behaviour_;
    }
    // Frames are still recorded; the client simply gets no reply and the connection stays open.
    if (behaviour.silent) return true;
    switch (frame.opcode) {
        case 0:  // handshake
            if (behaviour.refuse_handshake) {
                // Opcode 2 is a close frame with code 4000. Returning false then drops the
                // connection.
                send(channel, 2, {{"code", 4000}, {"message", behaviour.refusal}});
                return false;
            }
            // Opcode 3 is a ping; if it cannot be sent, the connection ends.
            if (behaviour.ping_first && !send(channel, 3, {{"probe", 42}})) return false;
            if (!behaviour.ready_text.empty()) return send_text(channel, 1, behaviour.ready_text);
            return send(channel, 1,
                        {{"cmd", "DISPATCH"},
                         {"data", {{"v", 1}, {"user", {{"id", "1"}, {"username", "tester"}}}}},
                         {"evt", "READY"},
                         {"nonce", nullptr}});
        case 1: {  // command
            const Json activity = activity_of(frame.payload);
            const Json nonce = frame.payload.is_object() ? frame.payload.value("nonce", Json()) : Json();
            if (behaviour.reject_images && activity.contains("assets")) {
                return send(channel, 1,
                            {{"cmd", "SET_ACTIVITY"},
                             {"data", {{"code", 4000}, {"message", "Invalid asset key"}}},
                             {"evt", "ERROR"},
                             {"nonce", nonce}});
            }
            return send(channel, 1,
                        {{"cmd", "SET_ACTIVITY"},
                         {"data", activity},
                         {"evt", nullptr},
                         {"nonce", nonce}});
        }
        case 2:  // close
            return false;
        case 3:  // ping
            // The pong, opcode 4, echoes the ping's payload.
            return send(channel, 4, frame.payload);
        default:
            // Unknown opcodes get no answer, and the connection stays open.
            return true;
    }
}

}  // namespace norvane::presence::testing
