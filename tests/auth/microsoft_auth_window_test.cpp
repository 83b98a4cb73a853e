// The sign-in window's text work, without a browser: the authorisation address, which
// addresses are examined and what they carry, and the one result line of the handlers.
#include "auth/microsoft_auth_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norvane::auth::microsoft_auth_window {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The exact address get_auth_url must produce, compared as one string, so both the parameter order
// and the form encoding are checked: ":" and "/" in redirect_uri become %3A and %2F, and the space
// in scope becomes "+".
constexpr const char* kAuthUrl =
    "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=0a1b-2c3d"
    "&response_type=code&redirect_uri=https%3A%2F%2Flogin.microsoftonline.com%2Fcommon%2Foauth2"
    "%2Fnorvaneclient&scope=XboxLive.signin+offline_access";
// The same redirect URI without encoding; the tests append their own query or fragment to it.
constexpr const char* kRedirect = "https://login.microsoftonline.com/common/oauth2/norvaneclient";

// Only the client id is set; every other field keeps its default value, so the tests depend on
// nothing else in the endpoints.
config::Endpoints public_endpoints() {
    config::Endpoints endpoints;
    endpoints.ms_client_id = "0a1b-2c3d";
    return endpoints;
}

TEST(SignInWindowText, AuthorisationAddressIsFormEncodedInOrder) {
    EXPECT_EQ(get_auth_url(public_endpoints()), kAuthUrl);
}

// The markers are matched as case-sensitive substrings anywhere in the address. A marker in
// another host's path is still intercepted, while "NorvaneClient" or an upper-case host is not. A
// missing address and an empty address are both left alone.
TEST(SignInWindowText, InterceptsAddressesHoldingAMarker) {
    Markers markers = intercept_markers(public_endpoints());
    EXPECT_THAT(markers, ElementsAre("norvaneclient", "oauth20_desktop.srf",
                                     "login.live.com/oauth20_desktop"));
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {"", false},
        {kAuthUrl, true},  // the encoded redirect URI holds the first marker
        {std::string(kRedirect) + "?code=abc", true},
        {"https://login.live.com/oauth20_desktop.srf?code=abc", true},
        {"https://login.live.com/oauth20_desktop?x=1", true},
        {"https://other.example/page/oauth20_desktop.srf", true},
        {"https://login.live.com/ppsecure/post.srf", false},
        {"https://login.microsoftonline.com/common/oauth2/NorvaneClient?code=abc", false},
        {"https://LOGIN.LIVE.COM/oauth20_desktop", false},
    };
    for (const auto& [url, expected] : cases) {
        // A null case becomes an empty optional view, so "no address" is tested separately from
        // "".
        std::optional<std::string_view> view;
        if (url)
            view = *url;
        EXPECT_EQ(_should_intercept(view, markers), expected) << url.value_or("(none)");
    }
}

// Only a key named exactly "code" counts, and the first one wins. A non-empty code beats an error
// in either order, and an empty code counts as absent. A non-empty error_description is preferred
// over error, but a description without error yields nothing. Values are percent-decoded with "+"
// as space, and the fragment is ignored.
TEST(SignInWindowText, ExtractsTheCodeOrTheErrorFromTheQuery) {
    using Result = Extracted;
    // The trailing "?" lets each case supply only the query.
    const std::string r = std::string(kRedirect) + "?";
    const std::pair<std::optional<std::string>, Result> cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {kRedirect, {}},
        {kAuthUrl, {}},  // response_type=code is no code
        {r + "code=M.C5_BAY.2.U%2Ba%2Fb%3Dc&state=1", {"M.C5_BAY.2.U+a/b=c", std::nullopt}},
        {r + "code=first&code=second", {"first", std::nullopt}},
        {r + "error=access_denied&code=abc", {"abc", std::nullopt}},
        {r + "code=&error=access_denied", {std::nullopt, "access_denied"}},
        {r + "error=access_denied&error_description=The+user+denied%0Athe+request.",
         {std::nullopt, "The user denied\nthe request."}},
        {r + "error_description=Abgelehnt+%E2%80%93+%C3%BC&error=access_denied",
         {std::nullopt, "Abgelehnt \xe2\x80\x93 \xc3\xbc"}},
        {r + "error=access_denied&error_description=", {std::nullopt, "access_denied"}},
        {r + "error_description=only+a+description", {}},
        {r + "state=1#code=abc", {}},  // the fragment is not read
        {std::string(kRedirect) + "#x?code=abc", {}},
        {r + "code=a%ZZb", {"a%ZZb", std::nullopt}},  // a broken escape stays as it is
    };
    for (const auto& [url, expected] : cases) {
        std::optional<std::string_view> view;
        if (url)
            view = *url;
        EXPECT_EQ(_try_extract_code(view), expected) << url.value_or("(none)");
    }
}

// Handlers wired to a recording window.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> lines;
    int closes = 0;
    // Tests replace this function between calls; the handlers' lambda reads the member each time,
    // so on_loaded sees the newest one.
    std::function<std::optional<std::string>()> current_url = [] { return std::nullopt; };

    // Each callback takes the mutex, so threads racing in the handlers can record lines and closes
    // safely.
    AuthWindowHandlers handlers{[this](std::string_view line) {
                                    std::lock_guard lock(mutex);
                                    lines.emplace_back(line);
                                },
                                [this] {
                                    std::lock_guard lock(mutex);
                                    ++closes;
                                },
                                [this] { return current_url(); },
                                intercept_markers(public_endpoints())};
};

// After the first result, later address changes, page loads and the user's close add nothing, and
// the window is closed once.
TEST(SignInWindowHandlers, TheRedirectWithACodeWritesOneLineAndClosesOnce) {
    Recorder window;
    // kAuthUrl holds a marker but no code, so it is examined and yields no line.
    window.handlers.on_url_changed(kAuthUrl);  // the first page is examined and left open
    window.handlers.on_url_changed("https://login.live.com/ppsecure/post.srf");
    EXPECT_THAT(window.lines, IsEmpty());
    EXPECT_EQ(window.closes, 0);

    window.handlers.on_url_changed(std::string(kRedirect) + "?code=abc&error=x");
    window.handlers.on_url_changed(std::string(kRedirect) + "?error=late");
    window.current_url = [] { return std::string(kRedirect) + "?code=other"; };
    // The handlers are already done, so this load's different code is ignored.
    window.handlers.on_loaded();
    window.handlers.on_closed();

    EXPECT_THAT(window.lines, ElementsAre("SUCCESS:abc"));
    EXPECT_EQ(window.closes, 1);
    EXPECT_TRUE(window.handlers.done());
}

TEST(SignInWindowHandlers, AnErrorRedirectWritesTheDescription) {
    Recorder window;
    window.handlers.on_url_changed(std::string(kRedirect) +
                                   "?error=access_denied&error_description=Denied+by+user");
    // The close count is 1 because writing the result closes the window; on_closed then adds no
    // "closed" line.
    window.handlers.on_closed();
    EXPECT_THAT(window.lines, ElementsAre("ERROR:Denied by user"));
    EXPECT_EQ(window.closes, 1);
}

TEST(SignInWindowHandlers, APageLoadExaminesTheCurrentAddress) {
    Recorder window;
    window.current_url = []() -> std::optional<std::string> {
        // on_loaded must absorb this throw: it writes nothing and does not propagate.
        throw std::runtime_error("the page is gone");
    };
    window.handlers.on_loaded();
    window.current_url = [] { return std::nullopt; };
    window.handlers.on_loaded();
    EXPECT_THAT(window.lines, IsEmpty());

    window.current_url = [] { return "https://login.live.com/oauth20_desktop.srf?code=xyz"; };
    window.handlers.on_loaded();
    EXPECT_THAT(window.lines, ElementsAre("SUCCESS:xyz"));
    EXPECT_EQ(window.closes, 1);
}

TEST(SignInWindowHandlers, ClosingWithoutAResultWritesTheClosedLine) {
    Recorder window;
    window.handlers.on_url_changed(kAuthUrl);
    window.handlers.on_closed();
    // A second close writes no second line. The count stays 0 because the handlers only count
    // closes they request themselves, and here the user closed the window.
    window.handlers.on_closed();
    EXPECT_THAT(window.lines,
                ElementsAre("ERROR:Login window was closed before authentication completed."));
    EXPECT_EQ(window.closes, 0);
}

// Twenty rounds make a race more likely to show. In each round, even-numbered threads report their
// own code and odd ones trigger a load of "from-load", yet exactly one line and one close must
// come out.
TEST(SignInWindowHandlers, HandlersRacingOnThreadsLetOneLineOut) {
    for (int round = 0; round < 20; ++round) {
        Recorder window;
        window.current_url = [] { return std::string(kRedirect) + "?code=from-load"; };
        constexpr int kThreads = 8;
        // The latch holds all eight threads until each has arrived, so the handler calls overlap.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                if (i % 2 == 0)
                    window.handlers.on_url_changed(std::string(kRedirect) + "?code=c" +
                                                   std::to_string(i));
                else
                    window.handlers.on_loaded();
            });
        }
        for (auto& thread : threads)
            thread.join();
        window.handlers.on_closed();
        // Reading without the lock is fine here, because every thread has been joined.
        ASSERT_EQ(window.lines.size(), 1u) << "round " << round;
        EXPECT_THAT(window.lines[0], ::testing::StartsWith("SUCCESS:"));
        EXPECT_EQ(window.closes, 1);
    }
}

}  // namespace
}  // namespace norvane::auth::microsoft_auth_window
