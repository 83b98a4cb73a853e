// The browser sign-in's text work: the attempt's random values, the authorisation address, and
// what the loopback listener answers to each request the browser (or anything else) sends.
#include "auth/browser_sign_in.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "auth/microsoft_auth_window.h"

namespace norvane::auth::browser_sign_in {
namespace {

using testing::HasSubstr;
using testing::Not;

// A fixed attempt used by every request test. Its state is the value the requests must echo back,
// and its address matches the Host header that get writes.
const Attempt kAttempt{"http://localhost:50123", "st4te_-x", "verifier"};

// Builds only a request line and two header lines, with no blank line after them. answer_request
// is given this head text, not a full request.
std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost:50123\r\nAccept: text/html\r\n";
}

// Eight values come from four attempts. The set makes any repeat fail, whether between a state and
// a verifier or between two attempts.
TEST(BrowserSignIn, AttemptsCarryFreshUrlSafeValues) {
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        const Attempt attempt = new_attempt(50123);
        EXPECT_EQ(attempt.redirect_uri, "http://localhost:50123");
        for (const std::string& value : {attempt.state, attempt.code_verifier}) {
            EXPECT_EQ(value.size(), 43u);
            EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789-_"),
                      std::string::npos)
                << value;
            EXPECT_TRUE(seen.insert(value).second) << "repeated: " << value;
        }
    }
}

// Only the client id is set; the rest of the address comes from the Endpoints defaults. The
// parameters come in a fixed order: the redirect address is percent-encoded, and the space in the
// scope becomes '+'.
TEST(BrowserSignIn, AuthorisationAddressAddsStateAndChallengeToTheUsualParameters) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    config::Endpoints endpoints;
    endpoints.ms_client_id = "client-1";
    EXPECT_EQ(authorization_url(endpoints, kAttempt),
              "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=client-1"
              "&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A50123"
              "&scope=XboxLive.signin+offline_access&state=st4te_-x&code_challenge=" +
                  code_challenge("verifier") + "&code_challenge_method=S256");
}

TEST(BrowserSignIn, LoopbackRedirectUris) {
    for (const char* good :
         {"http://localhost:1", "http://localhost:50123", "http://localhost:65535"})
        EXPECT_TRUE(is_loopback_redirect_uri(good)) << good;
    for (const char* bad : {"", "http://localhost", "http://localhost:", "http://localhost:65536",
                            "http://localhost:123456", "http://localhost:80/x",
                            "https://localhost:80", "http://127.0.0.1:80", "http://localhost:8a"})
        EXPECT_FALSE(is_loopback_redirect_uri(bad)) << bad;
}

// The matching state ends the attempt with 200 and three result lines in this order. The code is
// percent-decoded, so M.C5_BAY%2B1 becomes M.C5_BAY+1.
TEST(BrowserSignIn, TheRedirectWithThisAttemptsStateEndsIt) {
    Reply code = answer_request(get("/?code=M.C5_BAY%2B1&state=st4te_-x"), kAttempt);
    EXPECT_EQ(code.status, 200);
    EXPECT_THAT(code.result_lines,
                testing::ElementsAre("REDIRECT_URI:http://localhost:50123",
                                     "CODE_VERIFIER:verifier", "SUCCESS:M.C5_BAY+1"));
    EXPECT_THAT(code.body, HasSubstr("return to NorvaneClient"));

    // error_description first, else error; the text is shown escaped.
    Reply denied = answer_request(
        get("/?error=access_denied&error_description=%3Cb%3EDenied%3C%2Fb%3E&state=st4te_-x"),
        kAttempt);
    // The result line holds the decoded text as sent, while the page body shows it HTML-escaped.
    EXPECT_THAT(denied.result_lines, testing::ElementsAre("ERROR:<b>Denied</b>"));
    EXPECT_THAT(denied.body, HasSubstr("&lt;b&gt;Denied&lt;/b&gt;"));
    EXPECT_THAT(denied.body, Not(HasSubstr("<b>Denied")));
    // The state comes before error here, so parameter order does not matter.
    EXPECT_THAT(answer_request(get("/?state=st4te_-x&error=server_error"), kAttempt).result_lines,
                testing::ElementsAre("ERROR:server_error"));
    // Both: the code wins, as in the embedded window.
    EXPECT_THAT(answer_request(get("/?error=x&code=abc&state=st4te_-x"), kAttempt).result_lines,
                testing::Contains("SUCCESS:abc"));
}

// Every case must give no result lines, so the listener keeps waiting for the real redirect. Bad
// or missing parameters and malformed requests get 400; other paths and methods get 404.
TEST(BrowserSignIn, OtherRequestsLeaveTheAttemptOpen) {
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const Case cases[] = {
        {"another attempt's state", get("/?code=abc&state=other"), 400},
        {"no state", get("/?code=abc"), 400},
        {"an empty code", get("/?code=&state=st4te_-x"), 400},
        {"neither code nor error", get("/?state=st4te_-x"), 400},
        {"the page's icon", get("/favicon.ico"), 404},
        {"another path with the parameters", get("/x?code=abc&state=st4te_-x"), 404},
        {"another method", "POST /?code=abc&state=st4te_-x HTTP/1.1\r\n", 404},
        {"not HTTP", "GET /?code=abc&state=st4te_-x\r\n", 400},
        {"an empty request (or one cut off at the size limit)", "", 400},
    };
    for (const auto& c : cases) {
        Reply reply = answer_request(c.head, kAttempt);
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_TRUE(reply.result_lines.empty()) << c.what;
    }
}

// The serialised reply must have the status line, a Content-Length equal to the body size,
// Connection: close, no-store, then a blank line and the body as its last bytes.
TEST(BrowserSignIn, ResponsesCloseTheConnectionAndAreNotCached) {
    const Reply reply = answer_request(get("/?code=abc&state=st4te_-x"), kAttempt);
    const std::string bytes = response_bytes(reply);
    EXPECT_THAT(bytes, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(bytes,
                HasSubstr("\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n"));
    EXPECT_THAT(bytes, HasSubstr("\r\nConnection: close\r\n"));
    EXPECT_THAT(bytes, HasSubstr("\r\nCache-Control: no-store\r\n"));
    EXPECT_THAT(bytes, testing::EndsWith("\r\n\r\n" + reply.body));
}

}  // namespace
}  // namespace norvane::auth::browser_sign_in
