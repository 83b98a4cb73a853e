/*
 * Tests DiscordIpcClient against a FakeDiscord listening under a private prefix. connect()
 * searches the numbered endpoints, does the handshake and waits for READY. update() sends an
 * activity and reports Discord's rejection, and close() ends with an opcode 2 frame. Failures
 * surface as IpcError, whose exact text is checked, including the escaping of control characters
 * and the limit on nesting. unix_ipc_prefix is tested on its own through an injected variable
 * lookup.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "fake_discord.h"
#include "presence/ipc_transport.h"
#include "presence/rich_presence.h"

namespace norvane::presence::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;
using namespace std::chrono_literals;

const Activity kActivity{.state = "Waiting in Launcher", .details = "NorvaneClient Launcher"};

// The cases fix the search order as XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP, then /tmp. An empty value
// counts as unset, and a value already ending in a slash gets no second one.
TEST(IpcLocation, UnixFolderIsTheFirstSetVariableElseTmp) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string prefix;
    };
    const Case cases[] = {
        {{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp"}}, "/run/user/1000/"},
        {{{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp/"}, {"TMP", "/x"}}, "/var/tmp/"},
        {{{"TMP", "/a"}, {"TEMP", "/b"}}, "/a/"},
        {{{"TEMP", "/b"}}, "/b/"},
        {{}, "/tmp/"},
    };
    for (const Case& c : cases) {
        // Answers from the case's map instead of the process environment, so the result does not
        // depend on the machine running the test.
        const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
            const auto it = c.environment.find(name);
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(unix_ipc_prefix(lookup), c.prefix);
    }
}

TEST(DiscordIpcClient, FindsDiscordOnWhicheverEndpointItListens) {
    struct Case {
        int listening;
        std::optional<int> stale;  // an earlier endpoint left behind by a crashed Discord
    };
    // When a stale endpoint sits below the listening one, the client must get past the refused
    // connection. Index 9 shows the search reaches at least that far.
    for (const Case c : {Case{3, std::nullopt}, Case{1, 0}, Case{9, 4}}) {
        FakeDiscord discord;
        // Where make_stale_endpoint returns false, no leftover endpoint can be made, so the case
        // is skipped rather than run without one.
        if (c.stale && !make_stale_endpoint(ipc_endpoint(discord.prefix(), *c.stale))) continue;
        discord.start(c.listening);
        DiscordIpcClient client("1", discord.prefix(), 10s);
        EXPECT_NO_THROW(client.connect()) << "listening on " << c.listening;
        EXPECT_NO_THROW(client.update(kActivity));
        EXPECT_EQ(discord.activities().size(), 1u);
    }
}

TEST(DiscordIpcClient, ConnectFailsWithAReasonWhenDiscordIsMissingOrRefuses) {
    FakeDiscord discord;
    DiscordIpcClient client("1", discord.prefix(), 10s);
    try {
        client.connect();
        FAIL() << "connected to nothing";
    } catch (const IpcError& e) {
        // With nothing listening, the reason names the first endpoint tried, index 0.
        EXPECT_THAT(e.what(), HasSubstr(ipc_endpoint(discord.prefix(), 0)));
    }

    discord.set_behaviour({.refuse_handshake = true});
    discord.start();
    try {
        client.connect();
        FAIL() << "a refused handshake connected";
    } catch (const IpcError& e) {
        EXPECT_STREQ(e.what(), "Discord refused the connection: Invalid Client ID (code 4000)");
    }
    // A client whose connect failed refuses updates instead of sending them.
    EXPECT_THROW(client.update(kActivity), IpcError);

    // Answers that are not what Discord sends: refused with a reason, escaped.
    const std::pair<std::string, const char*> answers[] = {
        {std::string(100000, '[') + std::string(100000, ']'),
         "Discord sent a message that is refused: the document nests deeper than 512 levels"},
        {"not JSON", "Discord sent a message that is not a JSON object"},
    };
    // Each answer replaces the READY text. 100000 nested brackets exceed the 512-level limit, and
    // text that is not a JSON object is refused too.
    for (const auto& [text, message] : answers) {
        discord.set_behaviour({.ready_text = text});
        try {
            client.connect();
            FAIL() << "connected on " << message;
        } catch (const IpcError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // The refusal text holds CR, LF, ESC and BEL, and the message must show them as backslash
    // escapes, so a terminal printing it does not act on them.
    discord.set_behaviour({.refuse_handshake = true, .refusal = "bad\r\n\x1b]0;owned\x07"});
    try {
        client.connect();
        FAIL() << "a refused handshake connected";
    } catch (const IpcError& e) {
        EXPECT_STREQ(e.what(),
                     "Discord refused the connection: bad\\r\\n\\x1b]0;owned\\x07 (code 4000)");
    }
}

TEST(DiscordIpcClient, GivesUpOnASilentDiscordAtTheTimeout) {
    FakeDiscord discord;
    discord.set_behaviour({.silent = true});
    discord.start();
    DiscordIpcClient client("1", discord.prefix(), 100ms);
    try {
        client.connect();
        FAIL() << "connected without READY";
    } catch (const IpcError& e) {
        EXPECT_STREQ(e.what(), "Discord did not answer in time");
    }
    // After the 100 ms timeout the client closes the socket it opened, and the fake sees the
    // disconnection.
    EXPECT_TRUE(discord.wait_disconnected());  // the half-open connection was dropped
}

TEST(DiscordIpcClient, AnswersPingsAndRejectionsLeaveTheConnectionUsable) {
    FakeDiscord discord;
    discord.set_behaviour({.reject_images = true, .ping_first = true});
    discord.start();
    DiscordIpcClient client("1", discord.prefix(), 10s);
    client.connect();
    // The fake pings first, so the client's last frame must be opcode 4 echoing the payload
    // {"probe": 42}.
    EXPECT_TRUE(discord.wait_until([](const std::vector<ReceivedFrame>& frames) {
        return !frames.empty() && frames.back().opcode == 4 &&
               frames.back().payload == Json{{"probe", 42}};
    }));

    Activity with_image = kActivity;
    with_image.large_image = "norvane_logo";
    try {
        client.update(with_image);
        FAIL() << "the rejection was not reported";
    } catch (const IpcError& e) {
        EXPECT_STREQ(e.what(), "Discord rejected the activity: Invalid asset key (code 4000)");
    }
    // A rejected activity leaves the connection open: the next update, without an image, succeeds
    // on it.
    EXPECT_NO_THROW(client.update(kActivity));

    client.close();
    EXPECT_TRUE(discord.wait_disconnected());
    EXPECT_EQ(discord.frames().back().opcode, 2u);
}

}  // namespace
}  // namespace norvane::presence::testing
