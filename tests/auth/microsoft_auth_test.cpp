/*
 * Tests the Microsoft-to-Minecraft sign-in chain of MinecraftAuthenticator against
 * FakeSignInServices, a local HTTP server whose endpoint table the authenticator is built from.
 * Each test makes a fresh Chain, may replace one step's canned answer with fake.answer, runs one
 * or more steps, and then checks the requests the fake recorded for each Step: method, headers and
 * the exact body text. The failure tests compare the exact AuthError text and check that no token
 * this side sent shows up in it. The last two tests use the process-wide authenticator that the
 * module functions build from the endpoints variable.
 */
#include "auth/microsoft_auth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "net/http.h"
#include "support/environment.h"
#include "support/sign_in_services.h"

namespace norvane::auth {
namespace {

using norvane::test::FakeSignInServices;
using norvane::test::HttpResponse;
using Step = FakeSignInServices::Step;
using F = FakeSignInServices;

// The plus, slash and equals signs must be percent-encoded in the form body, so the exchange sends
// code=M.C5_BAY.2.U%2Ba%2Fb%3Dc.
constexpr const char* kCode = "M.C5_BAY.2.U+a/b=c";
// The refresh token refresh_session is given. Each refresh case expects exactly this value in the
// refresh_token form field.
constexpr const char* kStoredRefreshToken = "stored-refresh-0a0a";

// Reads the whole file as bytes. A missing or unreadable file gives an empty string, which the
// caller rejects with ASSERT_FALSE.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string encoded_redirect(const FakeSignInServices& fake) {
    return "http%3A%2F%2F127.0.0.1%3A" + std::to_string(fake.server().port()) +
           "%2Fcommon%2Foauth2%2Fnorvaneclient";
}

// Members are initialised in declaration order. The fake must exist before its table is loaded,
// and the table before the authenticator that is built from it.
struct Chain {
    FakeSignInServices fake;
    config::Endpoints table = config::load_endpoints(fake.endpoints_json());
    MinecraftAuthenticator auth{table};
};

// Each step's output is fed to the next, as a first sign-in does. The checks then require exactly
// one request per step.
TEST(SignInChain, FirstSignInSendsEachStepAsTheServicesExpect) {
    Chain c;
    auto [ms_token, refresh] = c.auth.step1_exchange_microsoft_token(kCode);
    EXPECT_EQ(ms_token, F::kMsAccessToken);
    EXPECT_EQ(refresh, F::kMsRefreshToken);
    auto [xbl_token, user_hash] = c.auth.step2_authenticate_xbox(ms_token);
    EXPECT_EQ(xbl_token, F::kXboxToken);
    EXPECT_EQ(user_hash, F::kUserHash);
    std::string xsts = c.auth.step3_authenticate_xsts(xbl_token);
    EXPECT_EQ(xsts, F::kXstsToken);
    std::string mc_token = c.auth.step4_trade_xsts_for_minecraft(xsts, user_hash);
    EXPECT_EQ(mc_token, F::kMinecraftToken);
    auto [name, id] = c.auth.step5_verify_profile(mc_token);
    EXPECT_EQ(name, F::kProfileName);
    EXPECT_EQ(id, F::kProfileId);

    // The form fields come in a fixed order: client_id, code, grant_type, redirect_uri, scope. A
    // bare code string carries no verifier, so no code_verifier field is sent.
    auto token = c.fake.requests(Step::token);
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].method, "POST");
    EXPECT_EQ(token[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(token[0].body, std::string("client_id=") + F::kClientId +
                                 "&code=M.C5_BAY.2.U%2Ba%2Fb%3Dc&grant_type=authorization_code"
                                 "&redirect_uri=" +
                                 encoded_redirect(c.fake) +
                                 "&scope=XboxLive.signin+offline_access");

    auto xbox = c.fake.requests(Step::xbox);
    ASSERT_EQ(xbox.size(), 1u);
    EXPECT_EQ(xbox[0].header("Content-Type"), "application/json");
    EXPECT_EQ(xbox[0].header("Accept"), "application/json");
    // The RpsTicket is "d=" followed by the access token from step 1.
    EXPECT_EQ(xbox[0].body,
              R"({"Properties":{"AuthMethod":"RPS","SiteName":"user.auth.test","RpsTicket":)"
              R"("d=ms-access-7f3a"},"RelyingParty":"http://auth.test","TokenType":"JWT"})");

    auto xsts_requests = c.fake.requests(Step::xsts);
    ASSERT_EQ(xsts_requests.size(), 1u);
    EXPECT_EQ(xsts_requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(xsts_requests[0].header("Accept"), "application/json");
    // The Xbox token from step 2 is sent as the single entry of UserTokens.
    EXPECT_EQ(xsts_requests[0].body,
              R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token-c0de"]},)"
              R"("RelyingParty":"rp://api.services.test/","TokenType":"JWT"})");

    // The user hash of step 2, not the one the XSTS answer carries.
    auto login = c.fake.requests(Step::login);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].header("Content-Type"), "application/json");
    EXPECT_EQ(login[0].header("Accept"), "application/json");
    // The identity token is "XBL3.0 x=" plus the user hash, a semicolon, and the XSTS token.
    EXPECT_EQ(login[0].body, R"({"identityToken":"XBL3.0 x=uhs-1234;xsts-token-beef"})");

    auto profile = c.fake.requests(Step::profile);
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(profile[0].method, "GET");
    // The profile is a GET with step 4's token as a bearer token and no body.
    EXPECT_EQ(profile[0].header("Authorization"), "Bearer mc-access-5eed");
    EXPECT_EQ(profile[0].body, "");
}

// A code that carries its own redirect address and verifier sends that address in place of the
// fake's, and appends code_verifier as the last field.
TEST(SignInChain, BrowserSignInsCodeIsExchangedWithItsRedirectUriAndVerifier) {
    Chain c;
    auto [ms_token, refresh] = c.auth.step1_exchange_microsoft_token(
        AuthorizationCode{kCode, "http://localhost:50123", "verifier-0123"});
    EXPECT_EQ(ms_token, F::kMsAccessToken);
    auto token = c.fake.requests(Step::token);
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].body,
              std::string("client_id=") + F::kClientId +
                  "&code=M.C5_BAY.2.U%2Ba%2Fb%3Dc&grant_type=authorization_code"
                  "&redirect_uri=http%3A%2F%2Flocalhost%3A50123"
                  "&scope=XboxLive.signin+offline_access&code_verifier=verifier-0123");
}

// A missing, empty or null refresh_token all give std::nullopt. The access token is still
// returned.
TEST(SignInChain, CodeExchangeWithoutRefreshTokenGivesNone) {
    for (const char* body :
         {R"({"access_token":"a1"})", R"({"access_token":"a1","refresh_token":""})",
          R"({"access_token":"a1","refresh_token":null})"}) {
        SCOPED_TRACE(body);
        Chain c;
        c.fake.answer(Step::token, HttpResponse::json(200, body));
        auto [ms_token, refresh] = c.auth.step1_exchange_microsoft_token(kCode);
        EXPECT_EQ(ms_token, "a1");
        EXPECT_EQ(refresh, std::nullopt);
    }
}

// The record's dump is compared as text, so the keys must come in the order username, uuid, token,
// refresh_token. A non-empty refresh token in the answer replaces the stored one; otherwise the
// stored token is kept.
TEST(SignInChain, RefreshBuildsTheSessionRecordInKeyOrder) {
    struct Case {
        const char* token_answer;
        std::string kept_refresh_token;
    };
    const Case cases[] = {
        {R"({"access_token":"ms-access-7f3a","refresh_token":"rotated-1"})", "rotated-1"},
        {R"({"access_token":"ms-access-7f3a"})", kStoredRefreshToken},
        {R"({"access_token":"ms-access-7f3a","refresh_token":""})", kStoredRefreshToken},
        {R"({"access_token":"ms-access-7f3a","refresh_token":null})", kStoredRefreshToken},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.token_answer);
        Chain c;
        c.fake.answer(Step::token, HttpResponse::json(200, test.token_answer));
        // The refresh request uses grant_type=refresh_token with no code, and then runs steps 2 to
        // 5 itself.
        config::Record session = c.auth.refresh_session(kStoredRefreshToken);
        EXPECT_EQ(
            session.dump(),
            std::string(R"({"username":"Steve_42","uuid":"069a79f444e94726a5befca90e38aaf5",)") +
                R"("token":"mc-access-5eed","refresh_token":")" + test.kept_refresh_token +
                R"("})");

        auto token = c.fake.requests(Step::token);
        ASSERT_EQ(token.size(), 1u);
        EXPECT_EQ(token[0].header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(token[0].body,
                  std::string("client_id=") + F::kClientId +
                      "&grant_type=refresh_token&refresh_token=" + kStoredRefreshToken +
                      "&redirect_uri=" + encoded_redirect(c.fake) +
                      "&scope=XboxLive.signin+offline_access");
        // Steps 2 to 5 ran once each, from the refreshed access token.
        EXPECT_EQ(c.fake.requests(Step::xbox).size(), 1u);
        EXPECT_EQ(c.fake.requests(Step::xsts).size(), 1u);
        EXPECT_EQ(c.fake.requests(Step::login).size(), 1u);
        EXPECT_EQ(c.fake.requests(Step::profile).size(), 1u);
    }
}

// One entry per authenticator operation, so a table of cases can name what to run.
enum class Call { code_exchange, xbox, xsts, login, profile, refresh };

// Runs one operation on the fake's fixed inputs and discards the result. Callers only look at what
// it throws and at the requests it records.
void call(const MinecraftAuthenticator& auth, Call which) {
    switch (which) {
        case Call::code_exchange:
            auth.step1_exchange_microsoft_token(kCode);
            break;
        case Call::xbox:
            auth.step2_authenticate_xbox(F::kMsAccessToken);
            break;
        case Call::xsts:
            auth.step3_authenticate_xsts(F::kXboxToken);
            break;
        case Call::login:
            auth.step4_trade_xsts_for_minecraft(F::kXstsToken, F::kUserHash);
            break;
        case Call::profile:
            auth.step5_verify_profile(F::kMinecraftToken);
            break;
        case Call::refresh:
            auth.refresh_session(kStoredRefreshToken);
            break;
    }
}

// The tokens this side sends: none may appear in a failure message of ours.
const char* const kSentTokens[] = {kCode,         kStoredRefreshToken, F::kMsAccessToken,
                                   F::kXboxToken, F::kXstsToken,       F::kMinecraftToken};

// Each case overrides one step's answer, runs one call and expects an AuthError with exactly the
// given text. Quoted bodies follow "status - "; control bytes come back escaped, so "\r\n\x1b"
// becomes the visible text \r\n\x1b. On a 401, XSTS turns a numeric XErr into a specific message.
// A string XErr, a missing XErr, a non-object body, a non-JSON body or a too-deep body each give
// the generic 401 text. Any 404 from the profile step gives the ownership message, whatever the
// body says.
TEST(SignInChain, EveryFailureCarriesItsStepsMessage) {
    const std::string no_profile =
        "No Xbox Profile: This Microsoft account does not have a registered Xbox Live profile. "
        "Please create one.";
    const std::string xsts_401 =
        "XSTS authentication returned unauthorized (401). Verify your account has an Xbox "
        "profile.";
    const std::string malformed_uhs =
        "Xbox Live response display claims (uhs) are missing or malformed.";
    const std::string ownership =
        "Ownership Verification Failed: This Microsoft account does not own Minecraft. You must "
        "purchase the game first.";
    const std::string no_id = "Minecraft profile response is missing username or UUID.";
    const std::string aad_error =
        R"({"error":"invalid_grant","error_description":"AADSTS70000: The provided grant is expired."})";
    // A recorded XSTS 401 body, expected to give the same message as the bare XErr object.
    const std::string xerr_fixture = read_fixture("xbox/xsts_authorize.401.xerr-2148916233.json");
    ASSERT_FALSE(xerr_fixture.empty());

    struct Case {
        Call call;
        Step step;
        HttpResponse answer;
        std::string message;
    };
    // These helpers shorten the case table; text answers carry no JSON content type.
    auto json = [](int status, std::string body) { return HttpResponse::json(status, body); };
    auto text = [](int status, std::string body) { return HttpResponse::text(status, body); };
    const Case cases[] = {
        // Microsoft token endpoint, code exchange and refresh.
        {Call::code_exchange, Step::token, json(400, aad_error),
         "Microsoft OAuth exchange failed: 400 - " + aad_error},
        {Call::code_exchange, Step::token, json(200, R"({"token_type":"Bearer"})"),
         "Microsoft response did not contain access_token."},
        {Call::code_exchange, Step::token, json(200, R"({"access_token":""})"),
         "Microsoft response did not contain access_token."},
        {Call::code_exchange, Step::token, json(200, R"({"access_token":null})"),
         "Microsoft response did not contain access_token."},
        {Call::code_exchange, Step::token, json(200, "[]"),
         "Microsoft response did not contain access_token."},
        {Call::refresh, Step::token, json(400, aad_error),
         "Microsoft OAuth refresh failed: 400 - " + aad_error},
        {Call::refresh, Step::token, json(200, R"({"refresh_token":"r2"})"),
         "Refresh response did not contain access_token."},
        // Xbox Live user authentication.
        {Call::xbox, Step::xbox, text(400, ""), "Xbox Live authentication failed: 400 - "},
        {Call::xbox, Step::xbox, json(200, R"({"Token":"t","DisplayClaims":{"xui":[]}})"),
         malformed_uhs},
        {Call::xbox, Step::xbox, json(200, R"({"Token":"t"})"), malformed_uhs},
        {Call::xbox, Step::xbox, json(200, R"({"Token":"t","DisplayClaims":[]})"), malformed_uhs},
        {Call::xbox, Step::xbox, json(200, R"({"Token":"t","DisplayClaims":{"xui":{"uhs":"u"}}})"),
         malformed_uhs},
        {Call::xbox, Step::xbox, json(200, R"({"Token":"t","DisplayClaims":{"xui":["u"]}})"),
         malformed_uhs},
        {Call::xbox, Step::xbox, json(200, R"({"Token":"t","DisplayClaims":{"xui":[{}]}})"),
         malformed_uhs},
        {Call::xbox, Step::xbox, json(200, R"({"DisplayClaims":{"xui":[{"uhs":"u"}]}})"),
         "Xbox Live response did not contain a Token."},
        // The user hash is checked first: an answer with neither gets its message.
        {Call::xbox, Step::xbox, json(200, "{}"), malformed_uhs},
        {Call::xbox, Step::xbox, json(200, R"({"Token":"","DisplayClaims":{"xui":[]}})"),
         malformed_uhs},
        // XSTS: 401 explained by XErr, other statuses quoted.
        {Call::xsts, Step::xsts, json(401, R"({"XErr":2148916238})"),
         "Child account: This account is registered as a child and needs parental "
         "verification."},
        {Call::xsts, Step::xsts, json(401, R"({"XErr":2148916233})"), no_profile},
        {Call::xsts, Step::xsts, json(401, xerr_fixture), no_profile},
        {Call::xsts, Step::xsts, json(401, R"({"XErr":2148916235})"),
         "Geoblocked: Xbox Live services are not available in your region."},
        {Call::xsts, Step::xsts, json(401, R"({"XErr":2148916227})"), xsts_401},
        {Call::xsts, Step::xsts, json(401, R"({"XErr":"2148916233"})"), xsts_401},
        {Call::xsts, Step::xsts, json(401, R"({"Message":""})"), xsts_401},
        {Call::xsts, Step::xsts, json(401, "[2148916233]"), xsts_401},
        {Call::xsts, Step::xsts, text(401, ""), xsts_401},
        {Call::xsts, Step::xsts, text(401, "<html>Unauthorized</html>"), xsts_401},
        {Call::xsts, Step::xsts, json(403, R"({"XErr":2148916233})"),
         R"(XSTS authentication failed: 403 - {"XErr":2148916233})"},
        {Call::xsts, Step::xsts, text(500, "upstream error"),
         "XSTS authentication failed: 500 - upstream error"},
        {Call::xsts, Step::xsts, text(502, "down\r\n\x1b]0;owned\x07"),
         "XSTS authentication failed: 502 - down\\r\\n\\x1b]0;owned\\x07"},
        {Call::xsts, Step::xsts, json(401, std::string(100000, '[') + std::string(100000, ']')),
         xsts_401},
        {Call::xsts, Step::xsts, json(200, R"({"DisplayClaims":{}})"),
         "XSTS response did not contain a Token."},
        // Minecraft services login.
        {Call::login, Step::login, json(401, R"({"error":"UnauthorizedOperationException"})"),
         R"(Minecraft Services login failed: 401 - {"error":"UnauthorizedOperationException"})"},
        {Call::login, Step::login, json(200, R"({"username":"x","token_type":"Bearer"})"),
         "Minecraft Services response did not contain access_token."},
        // Minecraft profile.
        {Call::profile, Step::profile,
         json(404, R"({"path":"/minecraft/profile","errorType":"NOT_FOUND"})"), ownership},
        {Call::profile, Step::profile, json(404, R"({"id":"a","name":"b"})"), ownership},
        {Call::profile, Step::profile, text(404, ""), ownership},
        {Call::profile, Step::profile, text(500, "busy"),
         "Failed to fetch Minecraft profile: 500 - busy"},
        {Call::profile, Step::profile, json(200, R"({"name":"Steve_42"})"), no_id},
        {Call::profile, Step::profile, json(200, R"({"id":"069a79f4"})"), no_id},
        {Call::profile, Step::profile, json(200, R"({"id":"069a79f4","name":""})"), no_id},
        // A refresh ends with the message of the step that failed.
        {Call::refresh, Step::xsts, json(401, R"({"XErr":2148916233})"), no_profile},
        {Call::refresh, Step::profile, text(404, ""), ownership},
    };
    // A fresh Chain per case keeps one case's overridden answer from reaching the next.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        Chain c;
        c.fake.answer(test.step, test.answer);
        try {
            call(c.auth, test.call);
            // ADD_FAILURE records the error and lets the loop go on to the remaining cases, where
            // FAIL would return from the whole test.
            ADD_FAILURE() << "no failure";
        } catch (const AuthError& e) {
            std::string message = e.what();
            EXPECT_EQ(message, test.message);
            for (const char* token : kSentTokens)
                EXPECT_EQ(message.find(token), std::string::npos) << token;
        }
    }
}

// The expected text is taken by parsing the same body with the JSON library, so the test follows
// whatever message the library produces. Each operation must let that text through as a
// std::runtime_error, not turn it into a step's AuthError.
TEST(SignInChain, NonJsonSuccessBodyFailsWithTheJsonReadersMessage) {
    const std::string body = "<html><body>Service Unavailable</body></html>";
    std::string reader_message;
    try {
        nlohmann::json parsed = nlohmann::json::parse(body);
        FAIL() << parsed.dump();
    } catch (const nlohmann::json::exception& e) {
        reader_message = e.what();
    }
    const std::pair<Call, Step> cases[] = {
        {Call::code_exchange, Step::token}, {Call::refresh, Step::token},
        {Call::xbox, Step::xbox},           {Call::xsts, Step::xsts},
        {Call::login, Step::login},         {Call::profile, Step::profile},
    };
    for (auto [which, step] : cases) {
        SCOPED_TRACE(FakeSignInServices::path(step));
        Chain c;
        c.fake.answer(step, HttpResponse::text(200, body, "text/html"));
        try {
            call(c.auth, which);
            ADD_FAILURE() << "no failure";
        } catch (const AuthError& e) {
            ADD_FAILURE() << "a step message for a body that is not JSON: " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), reader_message);
        }
    }
}

// Both answers go to the Xbox step. The first nests 100000 arrays, far past the 512-level limit.
// The second is (1 << 20) + 1 = 1048577 bytes of spaces, one byte over the 1048576 limit, produced
// in chunks by the generator.
TEST(SignInChain, AnswersTooDeepOrTooLargeAreRefusedBeforeTheyAreRead) {
    const std::pair<HttpResponse, std::string> cases[] = {
        {HttpResponse::json(200, std::string(100000, '[') + std::string(100000, ']')),
         "the document nests deeper than 512 levels"},
        {HttpResponse::generated(
             (1 << 20) + 1,
             [](std::uint64_t, std::span<char> out) { std::fill(out.begin(), out.end(), ' '); }),
         "the answer exceeds the limit of 1048576 bytes"},
    };
    for (const auto& [answer, message] : cases) {
        SCOPED_TRACE(message);
        Chain c;
        c.fake.answer(Step::xbox, answer);
        try {
            call(c.auth, Call::xbox);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// The fake is destroyed at the end of the block. Its table therefore names a server that no longer
// answers, and every call must fail with a transport error.
TEST(SignInChain, TransportFailuresKeepTheClientsMessageAndNoToken) {
    std::string closed_port_table;
    {
        FakeSignInServices gone;
        closed_port_table = gone.endpoints_json();
    }
    // Each operation must throw net::TransportError with a non-empty message that contains none of
    // the sent tokens.
    MinecraftAuthenticator auth{config::load_endpoints(closed_port_table)};
    for (Call which :
         {Call::code_exchange, Call::xbox, Call::xsts, Call::login, Call::profile, Call::refresh}) {
        try {
            call(auth, which);
            ADD_FAILURE() << "no failure";
        } catch (const net::TransportError& e) {
            std::string message = e.what();
            EXPECT_FALSE(message.empty());
            for (const char* token : kSentTokens)
                EXPECT_EQ(message.find(token), std::string::npos) << token;
        }
    }
}

// An empty client id makes both entry points throw SignInUnavailable before any request; the
// request count of zero checks this.
TEST(SignInChain, WithoutClientIdSignInFailsAtOnce) {
    FakeSignInServices fake;
    MinecraftAuthenticator auth{config::load_endpoints(fake.endpoints_json(""))};
    for (Call which : {Call::code_exchange, Call::refresh}) {
        try {
            call(auth, which);
            ADD_FAILURE() << "no failure";
        } catch (const SignInUnavailable& e) {
            EXPECT_EQ(std::string(e.what()), kSignInUnavailableMessage);
        }
    }
    EXPECT_EQ(fake.server().request_count(), 0u);
}

// The shared authenticator is built once per process from NORVANE_ENDPOINTS; only this test
// of the suite builds it, so setting the variable first is enough.
TEST(SharedAuthenticator, ModuleFunctionsRunTheChainOfTheProcesssTable) {
    FakeSignInServices fake;
    test::set_variable(config::kEndpointsVariable, fake.endpoints_json());
    // Both the query and the throwing check must agree that sign-in is available once the table
    // has a client id.
    EXPECT_TRUE(sign_in_available());
    EXPECT_NO_THROW(require_sign_in_available());
    EXPECT_EQ(_authenticator().client_id, F::kClientId);
    EXPECT_EQ(_authenticator().redirect_uri, fake.redirect_uri());
    EXPECT_EQ(_authenticator().scope, "XboxLive.signin offline_access");

    auto [ms_token, refresh] = exchange_code_for_tokens(kCode);
    auto [xbl_token, user_hash] = authenticate_with_xbox(ms_token);
    std::string xsts = authenticate_with_xsts(xbl_token);
    std::string mc_token = trade_xsts_for_minecraft(xsts, user_hash);
    auto [name, id] = fetch_minecraft_profile(mc_token);
    EXPECT_EQ(name, F::kProfileName);
    EXPECT_EQ(id, F::kProfileId);
    // The fake's default token answer carries a new refresh token, so the refreshed record holds
    // kMsRefreshToken, not the stored one.
    EXPECT_EQ(refresh_login_chain(kStoredRefreshToken)["refresh_token"], F::kMsRefreshToken);
    // Two token requests (the code exchange and the refresh) and two profile requests (the
    // explicit step 5 and the one inside the refresh).
    EXPECT_EQ(fake.requests(Step::token).size(), 2u);
    EXPECT_EQ(fake.requests(Step::profile).size(), 2u);
}

// The threadsafe style runs the body in a freshly started copy of the test program. There the
// shared authenticator is built from the empty client id, and the parent process is left
// untouched.
TEST(SharedAuthenticatorDeathTest, EmptyClientIdMakesSignInUnavailable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 1 means sign-in was reported available, 2 means the check did not throw, and 0
    // means the expected text was printed to stderr, where the final pattern must match it.
    EXPECT_EXIT(
        {
            test::set_variable(config::kEndpointsVariable, R"({"ms_client_id": ""})");
            if (sign_in_available())
                std::exit(1);
            try {
                require_sign_in_available();
            } catch (const SignInUnavailable& e) {
                std::fprintf(stderr, "%s", e.what());
                std::exit(0);
            }
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "Microsoft sign-in is not set up");
}

}  // namespace
}  // namespace norvane::auth
