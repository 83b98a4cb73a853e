// The browser sign-in program (the Windows build's sign-in window) against the loopback sign-in
// services, with a stand-in browser registered as the system's opener of web addresses
// (xdg-open on Linux, the http class in the registry under wine): from the authorisation page
// through the loopback redirect to the token exchange, the error redirect, a request with a
// forged state, and (on Linux, under Xvfb) the window closed by the player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "auth/browser_sign_in.h"
#include "auth/microsoft_auth.h"
#include "net/http.h"
#include "net/url.h"
#include "support/environment.h"
#include "support/sign_in_services.h"
#include "support/stand_in_browser.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include "support/xvfb.h"
#endif

namespace norvane::auth {
namespace {

using namespace std::chrono_literals;
using test::FakeSignInServices;
using test::set_variable;
using testing::HasSubstr;
using Step = FakeSignInServices::Step;
using F = FakeSignInServices;

class BrowserSignInProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (fake_)
            return;
#ifndef _WIN32  // under wine, the test prefix has the display and Qt's font engine
        xvfb_ = std::make_unique<test::Xvfb>();
        set_variable("DISPLAY", xvfb_->display());
        set_variable("QT_QPA_PLATFORM", "xcb");
#endif
        folder_ = std::make_unique<test::TempDir>("norvane-browser-sign-in");
        fake_ = std::make_unique<FakeSignInServices>();
        set_variable("NORVANE_ENDPOINTS", fake_->endpoints_json());
        set_variable("NORVANE_STAND_IN_BROWSER_LOG", (*folder_ / "browser.log").string());
        test::register_stand_in_browser(NORVANE_BROWSER_STAND_IN, folder_->path());
    }

    // The program under test: this build's, or the one NORVANE_SIGN_IN_UNDER_TEST names (the
    // package test points it at the unzipped norvaneclient.exe).
    static AuthWindowOptions program(std::chrono::seconds limit = 120s) {
        const char* other = std::getenv("NORVANE_SIGN_IN_UNDER_TEST");
        return {.program = other ? other : NORVANE_BROWSER_SIGN_IN, .time_limit = limit};
    }

    // The code, or the failure's message prefixed with "failure: ".
    static std::string outcome(const AuthWindowOptions& options) {
        try {
            return request_authorization_code(options).code;
        } catch (const AuthError& e) {
            return std::string("failure: ") + e.what();
        }
    }

    // A parameter of the latest authorisation request.
    static std::string sent(const std::string& name) {
        auto pages = fake_->requests(Step::authorize);
        if (pages.empty())
            return {};
        for (const auto& [key, value] : net::parse_query(pages.back().query)) {
            if (key == name)
                return value;
        }
        return {};
    }

    static std::string browser_log() {
        return test::read_bytes(*folder_ / "browser.log");
    }

#ifndef _WIN32
    static std::unique_ptr<test::Xvfb> xvfb_;
#endif
    static std::unique_ptr<test::TempDir> folder_;
    static std::unique_ptr<FakeSignInServices> fake_;
};

#ifndef _WIN32
std::unique_ptr<test::Xvfb> BrowserSignInProgram::xvfb_;
#endif
std::unique_ptr<test::TempDir> BrowserSignInProgram::folder_;
std::unique_ptr<FakeSignInServices> BrowserSignInProgram::fake_;

TEST_F(BrowserSignInProgram, TheBrowserComesBackWithTheCodeWhichIsExchangedAsIssued) {
    fake_->authorize_to_requested_redirect("code=M.C5_BAY.2.U%2Ba%2Fb%3Dc");
    const AuthorizationCode code = request_authorization_code(program());
    EXPECT_EQ(code.code, "M.C5_BAY.2.U+a/b=c");
    EXPECT_TRUE(browser_sign_in::is_loopback_redirect_uri(code.redirect_uri)) << code.redirect_uri;
    EXPECT_EQ(sent("redirect_uri"), code.redirect_uri);
    EXPECT_EQ(sent("client_id"), F::kClientId);
    EXPECT_EQ(sent("code_challenge_method"), "S256");
    EXPECT_EQ(sent("code_challenge"), browser_sign_in::code_challenge(code.code_verifier));
    // The browser was given the page that sends the player back.
    EXPECT_THAT(browser_log(), HasSubstr("PAGE 200 " + code.redirect_uri + "/?code="));
    EXPECT_THAT(browser_log(), HasSubstr("return to NorvaneClient"));

    const config::Endpoints table = config::load_endpoints(fake_->endpoints_json());
    auto [ms_token, refresh] = MinecraftAuthenticator(table).step1_exchange_microsoft_token(code);
    EXPECT_EQ(ms_token, F::kMsAccessToken);
    auto exchange = fake_->requests(Step::token);
    ASSERT_FALSE(exchange.empty());
    EXPECT_THAT(exchange.back().body,
                HasSubstr("&redirect_uri=" + net::form_encode(code.redirect_uri) + "&"));
    EXPECT_THAT(exchange.back().body, HasSubstr("&code_verifier=" + code.code_verifier));
}

TEST_F(BrowserSignInProgram, AnErrorRedirectIsALoginFailure) {
    fake_->authorize_to_requested_redirect(
        "error=access_denied&error_description=The+user+has+denied+access+%E2%80%93+%C3%BC");
    EXPECT_EQ(outcome(program()),
              "failure: Login failed: The user has denied access \xe2\x80\x93 \xc3\xbc");
}

TEST_F(BrowserSignInProgram, ARequestWithAnotherStateIsRefusedAndTheSignInGoesOn) {
    // The page does not send the browser on: this test answers in the browser's place.
    fake_->answer(Step::authorize, test::HttpResponse::text(200, "<p>Sign in</p>", "text/html"));
    const std::size_t pages_before = fake_->requests(Step::authorize).size();
    std::future<std::string> result =
        std::async(std::launch::async, [] { return outcome(program()); });
    ASSERT_TRUE(fake_->server().wait_for(
        [pages_before](const std::vector<test::HttpRequest>& log) {
            std::size_t pages = 0;
            for (const auto& request : log)
                pages += request.path == F::path(Step::authorize);
            return pages > pages_before;
        },
        90s));
    const std::string redirect_uri = sent("redirect_uri");

    net::Request forged;
    forged.url = redirect_uri + "/?code=forged&state=not-this-attempt";
    net::Response refused = net::request(forged);
    EXPECT_EQ(refused.status, 400);
    EXPECT_THAT(refused.body, HasSubstr("not part of a NorvaneClient sign-in"));

    net::Request genuine;
    genuine.url = redirect_uri + "/?code=genuine&" + net::build_query({{"state", sent("state")}});
    EXPECT_EQ(net::request(genuine).status, 200);
    EXPECT_EQ(result.get(), "genuine");
}

#ifndef _WIN32
TEST_F(BrowserSignInProgram, ClosingTheWindowEndsTheSignIn) {
    fake_->answer(Step::authorize, test::HttpResponse::text(200, "<p>Sign in</p>", "text/html"));
    auto watch = std::make_shared<test::XWindowWatch>(xvfb_->display());
    std::future<bool> closer = std::async(std::launch::async, [watch] {
        auto window = watch->wait_for_shown("NorvaneClient - Sign in with Microsoft",
                                            std::chrono::steady_clock::now() + 90s);
        if (window)
            watch->request_close(*window);
        return window.has_value();
    });
    EXPECT_EQ(outcome(program()),
              "failure: Login failed: Login window was closed before authentication completed.");
    EXPECT_TRUE(closer.get());
}
#endif

}  // namespace
}  // namespace norvane::auth
