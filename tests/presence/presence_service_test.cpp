/*
 * Tests PresenceService through a fixture that builds it lazily. The service uses real
 * DiscordIpcClient instances aimed at a FakeDiscord, a SteppedWait that lets its background loop
 * run one cycle per run_cycle(), a Lines sink for its messages, and an atomic clock. The tests fix
 * the exact printed lines and the waits: 3 s before the first attempt, then 30 s. A wanted
 * presence is pushed at once and again each cycle. The start timestamp stays at the first
 * connection across reconnections. Rejected images fall back to a form without assets, and no
 * client failure reaches a caller.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>

#include "fake_discord.h"
#include "presence/discord_rpc.h"
#include "presence/presence_service.h"
#include "service_harness.h"

namespace norvane::presence::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The clock's value at the first connection. Every expected start timestamp uses it, because later
// clock changes must not move it.
constexpr std::int64_t kFirstConnection = 1'700'000'000;

// The two presences exactly as Discord must receive them.
Json idle_json(std::int64_t start) {
    Json json = Json::parse(R"({
        "state": "Waiting in Launcher",
        "details": "NorvaneClient Launcher",
        "assets": {"large_image": "norvane_logo", "large_text": "NorvaneClient"}
    })");
    json["timestamps"] = {{"start", start}};
    return json;
}

Json playing_json(const std::string& version, std::int64_t start) {
    Json json = Json::parse(R"({
        "details": "Minecraft \u2014 NorvaneClient",
        "assets": {"large_image": "norvane_logo", "large_text": "NorvaneClient",
                   "small_image": "fabric_logo"}
    })");
    json["state"] = "Playing " + version;
    json["assets"]["small_text"] = "Fabric \u00b7 " + version;
    json["timestamps"] = {{"start", start}};
    return json;
}

// The form resent after Discord rejects an activity's images: the same presence with its assets
// object removed.
Json reduced(Json full) {
    full.erase("assets");
    return full;
}

const char* const kConnected = "[Discord RPC] Connected to Discord successfully.";
const char* const kRetrying = "[Discord RPC] Will keep retrying silently in the background...";

class PresenceServiceTest : public ::testing::Test {
protected:
    // Built on first use, after a test has configured the fake. The factory receives the
    // application id from test_parts and targets the fake's prefix.
    PresenceService& service() {
        if (!service_) {
            service_.emplace(test_parts(
                [prefix = discord.prefix()](const std::string& application_id) {
                    return std::make_unique<DiscordIpcClient>(application_id, prefix, 10s);
                },
                steps, lines, clock));
        }
        return *service_;
    }

    void connect_idle() {
        discord.start();
        service().start_rpc();
        steps.run_cycle();
        ASSERT_THAT(lines.take(), ElementsAre(kConnected));
    }

    // Declared before service_, so the service is destroyed first and ends its loop while the fake
    // still exists.
    FakeDiscord discord;
    SteppedWait steps;
    Lines lines;
    std::atomic<std::int64_t> clock{kFirstConnection};
    std::optional<PresenceService> service_;
};

TEST_F(PresenceServiceTest, DiscordAbsentAtStartIsReportedOnceThenPickedUpWhenItAppears) {
    // The loop's first attempt runs only when its first wait is released, so nothing is printed
    // before run_cycle.
    service().start_rpc();
    steps.run_cycle();
    EXPECT_THAT(lines.take(),
                ElementsAre(StartsWith("[Discord RPC] Could not connect to Discord: "), kRetrying));
    // Further failed attempts print nothing until a connection succeeds.
    steps.run_cycle();
    steps.run_cycle();
    EXPECT_THAT(lines.take(), IsEmpty());

    discord.start();
    steps.run_cycle();
    EXPECT_THAT(lines.take(), ElementsAre(kConnected));
    EXPECT_THAT(discord.activities(), ElementsAre(idle_json(kFirstConnection)));

    const std::vector<ReceivedFrame> frames = discord.frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].opcode, 0u);
    // The handshake is opcode 0 carrying protocol version 1 and the application id.
    EXPECT_EQ(frames[0].payload, (Json{{"v", 1}, {"client_id", kTestApplicationId}}));
    const Json command = discord.activity_commands().at(0);
    EXPECT_EQ(command["args"]["pid"], current_process_id());
    EXPECT_TRUE(command["nonce"].is_string());

    // 3 s before the first attempt, 30 s between cycles.
    EXPECT_THAT(steps.requested(), ElementsAre(3000ms, 30000ms, 30000ms, 30000ms, 30000ms));
}

TEST_F(PresenceServiceTest, WantedPresenceIsShownAtFirstConnectionAndEverySwitchAtOnce) {
    discord.start();
    service().update_playing("1.20.1");  // before start_rpc: only remembered
    EXPECT_EQ(discord.connections(), 0);

    service().start_rpc();
    steps.run_cycle();
    EXPECT_THAT(lines.take(), ElementsAre(kConnected));
    EXPECT_THAT(discord.activities(), ElementsAre(playing_json("1.20.1", kFirstConnection)));

    clock = kFirstConnection + 500;  // the elapsed time keeps counting from the connection
    service().update_idle();
    service().update_playing("1.19.4");
    steps.run_cycle();  // and each cycle pushes the wanted presence again
    // Four pushes: playing at connection, one each for update_idle and update_playing, and the
    // cycle's repeat. All keep the first start time.
    EXPECT_THAT(discord.activities(),
                ElementsAre(playing_json("1.20.1", kFirstConnection), idle_json(kFirstConnection),
                            playing_json("1.19.4", kFirstConnection),
                            playing_json("1.19.4", kFirstConnection)));
    EXPECT_THAT(lines.take(), IsEmpty());
    EXPECT_EQ(discord.connections(), 1);
}

TEST_F(PresenceServiceTest, RejectedImagesFallBackToTheReducedFormWithoutAMessage) {
    discord.set_behaviour({.reject_images = true});
    service().update_playing("1.20.1");
    connect_idle();
    service().update_idle();
    steps.run_cycle();

    const Json playing = playing_json("1.20.1", kFirstConnection);
    const Json idle = idle_json(kFirstConnection);
    // Each push is sent in full, rejected, and resent reduced. This happens at connection, for
    // update_idle, and in the cycle, and no rejection prints a line.
    EXPECT_THAT(discord.activities(), ElementsAre(playing, reduced(playing), idle, reduced(idle),
                                                  idle, reduced(idle)));
    EXPECT_THAT(lines.take(), IsEmpty());
    EXPECT_EQ(discord.connections(), 1);
}

TEST_F(PresenceServiceTest, DiscordGoingAwayIsReportedAndTheReconnectionKeepsTheFirstStartTime) {
    connect_idle();
    discord.go_away();
    clock = kFirstConnection + 3600;

    service().update_playing("1.20.1");  // fails quietly; the loop notices
    EXPECT_THAT(lines.take(), IsEmpty());
    steps.run_cycle();
    // The next cycle reports the loss, not the failed update.
    EXPECT_THAT(lines.take(),
                ElementsAre("[Discord RPC] Connection lost: Discord closed the connection"));
    steps.run_cycle();
    // The following cycle's reconnection fails and is reported once, as a failure at start is.
    EXPECT_THAT(lines.take(),
                ElementsAre(StartsWith("[Discord RPC] Could not connect to Discord: "), kRetrying));
    steps.run_cycle();
    EXPECT_THAT(lines.take(), IsEmpty());

    discord.start();
    steps.run_cycle();
    EXPECT_THAT(lines.take(), ElementsAre(kConnected));
    // The reconnection pushes the last wanted presence with the first connection's start, even
    // though the clock is now 3600 later.
    EXPECT_EQ(discord.activities().back(), playing_json("1.20.1", kFirstConnection));
    EXPECT_EQ(discord.connections(), 2);
}

TEST_F(PresenceServiceTest, StopClosesTheConnectionAndAlwaysSaysSo) {
    service().stop_rpc();  // nothing connected yet
    EXPECT_THAT(lines.take(), ElementsAre("[Discord RPC] Disconnected."));

    connect_idle();
    service().stop_rpc();
    EXPECT_THAT(lines.take(), ElementsAre("[Discord RPC] Disconnected."));
    // The last frame the fake received is the close, opcode 2.
    EXPECT_TRUE(discord.wait_until([](const std::vector<ReceivedFrame>& frames) {
        return !frames.empty() && frames.back().opcode == 2;
    }));
    EXPECT_TRUE(discord.wait_disconnected());

    service().update_playing("1.20.1");
    // After stop, updates no longer reach Discord: only the activity pushed at connection is
    // recorded.
    EXPECT_EQ(discord.activities().size(), 1u);
}

// A client whose every operation fails, as the service sees it when Discord misbehaves in
// ways the fake cannot show (a failing close, a failure that is not std::exception).
class FailingClient final : public RichPresenceClient {
public:
    explicit FailingClient(std::atomic<bool>& broken) : broken_(broken) {}
    void connect() override {}
    void update(const Activity&) override {
        if (broken_) throw std::runtime_error("pipe broke");
    }
    // Throwing an int checks that the service also catches what is not a std::exception.
    void close() override { throw 42; }

private:
    std::atomic<bool>& broken_;
};

TEST(PresenceServiceFailures, NoFailureOfTheClientReachesACaller) {
    SteppedWait steps;
    Lines lines;
    std::atomic<std::int64_t> clock{kFirstConnection};
    std::atomic<bool> broken{false};
    std::atomic<int> attempts{0};
    PresenceService service(test_parts(
        [&](const std::string&) -> std::unique_ptr<RichPresenceClient> {
            // The first factory call throws, so the first cycle reports its what() text. Later
            // calls return a FailingClient whose connect always succeeds.
            if (++attempts == 1) throw std::runtime_error("no IPC support here");
            return std::make_unique<FailingClient>(broken);
        },
        steps, lines, clock));

    service.start_rpc();
    steps.run_cycle();
    EXPECT_THAT(lines.take(),
                ElementsAre("[Discord RPC] Could not connect to Discord: no IPC support here",
                            kRetrying));
    steps.run_cycle();
    EXPECT_THAT(lines.take(), ElementsAre(kConnected));

    broken = true;
    // Both updates throw inside the service and nothing is printed; the next cycle reports the
    // loss with the client's message.
    service.update_playing("1.20.1");
    service.update_idle();
    EXPECT_THAT(lines.take(), IsEmpty());
    steps.run_cycle();
    EXPECT_THAT(lines.take(), ElementsAre("[Discord RPC] Connection lost: pipe broke"));

    broken = false;
    // This cycle makes a new client through the factory and connects again, printing the connected
    // line.
    steps.run_cycle();
    EXPECT_THAT(lines.take(), ElementsAre(kConnected));
    service.stop_rpc();  // the close throws a non-exception; nobody sees it
    EXPECT_THAT(lines.take(), ElementsAre("[Discord RPC] Disconnected."));
}

TEST(PresenceServiceLifetime, RealWaitsEndAtOnceWhenTheServiceGoesAway) {
    Lines lines;
    PresenceParts parts = default_presence_parts();
    parts.print = lines.sink();
    // With hour-long waits the first attempt never runs, so destroying the service must end the
    // real wait at once, and no line is printed.
    parts.first_delay = std::chrono::hours(1);
    parts.cycle_delay = std::chrono::hours(1);
    {
        PresenceService service(std::move(parts));
        service.start_rpc();
        service.update_idle();
    }  // would hang for an hour if the wait were not cut short
    EXPECT_THAT(lines.take(), IsEmpty());
}

TEST(PresenceModule, StopWithoutAConnectionPrintsDisconnectedOnStandardOutput) {
    ::testing::internal::CaptureStdout();
    // The module-level stop_rpc prints to standard output, with a trailing newline, even though
    // nothing was started.
    stop_rpc();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Discord RPC] Disconnected.\n");
}

}  // namespace
}  // namespace norvane::presence::testing
