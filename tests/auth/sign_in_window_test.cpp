// The real sign-in window (the program started with --auth-window, Qt WebEngine under a
// private Xvfb) against the loopback sign-in services: from the authorisation page to the
// player's profile, the error redirects, the window closed by the user, the time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "auth/microsoft_auth.h"
#include "support/sign_in_services.h"
#include "support/xvfb.h"

namespace norvane::auth {
namespace {

using namespace std::chrono_literals;
using norvane::test::FakeSignInServices;
using norvane::test::XWindowWatch;
using Step = FakeSignInServices::Step;
using Redirect = FakeSignInServices::Redirect;
using F = FakeSignInServices;

constexpr const char* kTitle = "NorvaneClient - Sign in with Microsoft";

// One X server and one set of services for the process. The program started as the sign-in
// window inherits the environment: the display, and the endpoints pointing at the fake.
class SignInWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (xvfb_)
            return;
        xvfb_ = std::make_unique<test::Xvfb>();
        fake_ = std::make_unique<FakeSignInServices>();
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("NORVANE_ENDPOINTS", fake_->endpoints_json().c_str(), 1);
    }

    static AuthWindowOptions real_window(std::chrono::seconds limit = 120s) {
        return {.program = NORVANE_CLIENT_PATH, .time_limit = limit};
    }

    // The failure's message of a sign-in that is expected to fail.
    static std::string failure(const AuthWindowOptions& options) {
        try {
            return "no failure, code " + run_auth_window(options);
        } catch (const AuthError& e) {
            return e.what();
        }
    }

    static std::unique_ptr<test::Xvfb> xvfb_;
    static std::unique_ptr<FakeSignInServices> fake_;
};

std::unique_ptr<test::Xvfb> SignInWindow::xvfb_;
std::unique_ptr<FakeSignInServices> SignInWindow::fake_;

TEST_F(SignInWindow, WholeSignInFromTheWindowToTheProfile) {
    fake_->authorize_redirect("code=M.C5_BAY.2.U%2Ba%2Fb%3Dc&state=s1", Redirect::http);

    std::string code = run_auth_window(real_window());
    EXPECT_EQ(code, "M.C5_BAY.2.U+a/b=c");
    auto pages = fake_->requests(Step::authorize);
    ASSERT_FALSE(pages.empty());
    // Built by appending: gcc 12 takes chains of + on temporaries for out-of-bounds copies.
    std::string expected_query = "client_id=";
    expected_query.append(F::kClientId)
        .append("&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A")
        .append(std::to_string(fake_->server().port()))
        .append("%2Fcommon%2Foauth2%2Fnorvaneclient&scope=XboxLive.signin+offline_access");
    EXPECT_EQ(pages.back().query, expected_query);

    auto [ms_token, refresh_token] = exchange_code_for_tokens(code);
    auto [xbl_token, user_hash] = authenticate_with_xbox(ms_token);
    std::string xsts_token = authenticate_with_xsts(xbl_token);
    std::string minecraft_token = trade_xsts_for_minecraft(xsts_token, user_hash);
    auto [name, id] = fetch_minecraft_profile(minecraft_token);
    EXPECT_EQ(name, F::kProfileName);
    EXPECT_EQ(id, F::kProfileId);
    EXPECT_EQ(refresh_token, F::kMsRefreshToken);
    auto exchange = fake_->requests(Step::token);
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_THAT(exchange[0].body, ::testing::HasSubstr("&code=M.C5_BAY.2.U%2Ba%2Fb%3Dc&"));
}

TEST_F(SignInWindow, ErrorRedirectsBecomeLoginFailures) {
    struct Case {
        const char* query;
        Redirect how;
        const char* message;
    };
    const Case cases[] = {
        {"error=access_denied&error_description=The+user+has+denied+access+%E2%80%93+%C3%BC",
         Redirect::script, "Login failed: The user has denied access \xe2\x80\x93 \xc3\xbc"},
        {"error=invalid_request", Redirect::http, "Login failed: invalid_request"},
        {"error=server_error&error_description=Line+one%0ALine+two", Redirect::script,
         "Login failed: Line one"},
    };
    for (const auto& c : cases) {
        fake_->authorize_redirect(c.query, c.how);
        EXPECT_EQ(failure(real_window()), c.message) << c.query;
    }
}

// What a watcher saw of the window.
struct Seen {
    bool shown = false;
    XWindowWatch::Size size;
    std::optional<XWindowWatch::Size> min_size, max_size;
    bool destroyed = false;
};

TEST_F(SignInWindow, AWindowClosedByTheUserEndsTheSignIn) {
    // The page never redirects; the watcher closes the window as a window manager would.
    fake_->answer(Step::authorize, test::HttpResponse::text(200, "<p>Sign in</p>", "text/html"));
    auto watch = std::make_shared<XWindowWatch>(xvfb_->display());
    std::future<Seen> closer = std::async(std::launch::async, [watch] {
        Seen seen;
        auto deadline = std::chrono::steady_clock::now() + 90s;
        auto window = watch->wait_for_shown(kTitle, deadline);
        if (!window)
            return seen;
        seen.shown = true;
        seen.size = watch->size(*window);
        seen.min_size = watch->min_size(*window);
        seen.max_size = watch->max_size(*window);
        watch->request_close(*window);
        seen.destroyed = watch->wait_for_destroyed(*window, deadline);
        return seen;
    });

    EXPECT_EQ(failure(real_window()),
              "Login failed: Login window was closed before authentication completed.");
    Seen seen = closer.get();
    ASSERT_TRUE(seen.shown) << "no window titled \"" << kTitle << "\"";
    EXPECT_EQ(seen.size, (XWindowWatch::Size{500, 660}));
    EXPECT_EQ(seen.min_size, (XWindowWatch::Size{500, 660})) << "resizable";
    EXPECT_EQ(seen.max_size, (XWindowWatch::Size{500, 660})) << "resizable";
    EXPECT_TRUE(seen.destroyed);
}

TEST_F(SignInWindow, TimeOutKillsTheWindow) {
    fake_->answer(Step::authorize, test::HttpResponse::text(200, "<p>Sign in</p>", "text/html"));
    auto watch = std::make_shared<XWindowWatch>(xvfb_->display());
    std::future<Seen> watcher = std::async(std::launch::async, [watch] {
        Seen seen;
        auto deadline = std::chrono::steady_clock::now() + 90s;
        auto window = watch->wait_for_shown(kTitle, deadline);
        seen.shown = window.has_value();
        seen.destroyed = window && watch->wait_for_destroyed(*window, deadline);
        return seen;
    });

    // Long enough for the window to come up on a busy machine.
    EXPECT_EQ(failure(real_window(15s)), "Microsoft login timed out after 5 minutes.");
    Seen seen = watcher.get();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.destroyed) << "the window outlived the time-out";
}

}  // namespace
}  // namespace norvane::auth
