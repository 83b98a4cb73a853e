/*
 * Carries a Microsoft sign-in through to a Minecraft session. A code from the sign-in window child
 * process becomes Microsoft tokens, then an Xbox Live token, an XSTS token, a Minecraft access
 * token and finally the profile. MinecraftAuthenticator holds the client id, the default redirect
 * URI and the endpoints. It runs each step as one HTTP call through send, turning a status other
 * than the expected one or a missing member into AuthError. refresh_session replays steps two to
 * five from a refresh token. The free functions forward to one shared authenticator, and
 * request_authorization_code starts this program again with --auth-window and reads what it
 * prints.
 */
#include "auth/microsoft_auth.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "auth/browser_sign_in.h"
#include "config/escape.h"
#include "config/json_document.h"
#include "net/http.h"
#include "net/url.h"
#include "platform/app_identity.h"
#include "platform/process.h"

namespace norvane::auth {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// These limits reach every call below, since each request is built by send.
constexpr std::chrono::seconds kConnectTimeout{10};
constexpr std::chrono::seconds kRequestTimeout{30};
// The largest answer read: the real ones (tokens, a profile) are a few kilobytes.
constexpr std::uint64_t kMaxAnswerBytes = std::uint64_t{1} << 20;

const net::Headers kFormHeaders = {{"Content-Type", "application/x-www-form-urlencoded"}};
const net::Headers kJsonHeaders = {{"Content-Type", "application/json"},
                                   {"Accept", "application/json"}};

// Every request of this file is built here, so each gets the same connect and total time limits
// and the 1 MiB answer cap.
net::Response send(std::string method, std::string url, net::Headers headers, std::string body) {
    net::Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.connect_timeout = kConnectTimeout;
    request.total_timeout = kRequestTimeout;
    request.max_body = kMaxAnswerBytes;
    return net::request(request);
}

net::Response post_form(const std::string& url, const net::QueryItems& fields) {
    // The fields are form-encoded in the order given and sent as the body.
    return send("POST", url, kFormHeaders, net::build_query(fields));
}

net::Response post_json(const std::string& url, const ordered_json& body) {
    // ordered_json keeps members in insertion order, so bodies go out with their members as the
    // steps set them.
    return send("POST", url, kJsonHeaders, body.dump());
}

// "{prefix}: {status} - {body}"
[[noreturn]] void fail_status(const std::string& prefix, const net::Response& response) {
    // The server's body is put in the message as it came. AuthError's constructor then escapes any
    // control characters in it.
    throw AuthError(prefix + ": " + std::to_string(response.status) + " - " + response.body);
}

// The body of a successful answer. A body that is not JSON fails with the JSON reader's
// own message, one nested too deep with config::DocumentRefused.
json parse_answer(const std::string& body) {
    // Only the JSON library's exceptions are rewrapped, as std::runtime_error with the same text,
    // so callers need not know the library's types.
    try {
        return config::parse_json_document<json>(body);
    } catch (const json::exception& e) {
        throw std::runtime_error(e.what());
    }
}

// A text member of an object; none when the value is not an object or the member is
// missing, null, empty or not text.
std::optional<std::string> read_text(const json& object, const char* name) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    std::string value = it->get<std::string>();
    // An empty text counts as absent, so an empty access_token fails the same way as a missing
    // one.
    if (value.empty())
        return std::nullopt;
    return value;
}

// DisplayClaims.xui[0].uhs of an Xbox Live answer.
std::optional<std::string> read_user_hash(const json& answer) {
    // Only the first xui entry is looked at. An empty array, or a first entry that is not an
    // object, gives none.
    if (!answer.is_object())
        return std::nullopt;
    auto claims = answer.find("DisplayClaims");
    if (claims == answer.end() || !claims->is_object())
        return std::nullopt;
    auto xui = claims->find("xui");
    if (xui == claims->end() || !xui->is_array() || xui->empty())
        return std::nullopt;
    return read_text(xui->front(), "uhs");
}

// The message for an XSTS 401 answer, from its XErr code.
std::string xsts_unauthorized_message(const std::string& body) {
    // Known XErr values with their messages. Any other value, an XErr that is missing or not an
    // unsigned number, or a body that is not JSON, gets the general message at the end.
    static const std::pair<std::uint64_t, const char*> kKnown[] = {
        {2148916238u,
         "Child account: This account is registered as a child and needs parental "
         "verification."},
        {2148916233u,
         "No Xbox Profile: This Microsoft account does not have a registered Xbox Live "
         "profile. Please create one."},
        {2148916235u, "Geoblocked: Xbox Live services are not available in your region."},
    };
    json answer;
    // On a parse failure the answer stays null, so the object check below fails and the general
    // message is used.
    try {
        answer = config::parse_json_document<json>(body);
    } catch (const std::exception&) {
        // Not a JSON object we can read: the general message.
    }
    if (answer.is_object()) {
        auto xerr = answer.find("XErr");
        // A negative or fractional XErr is not an unsigned number and never matches the table.
        if (xerr != answer.end() && xerr->is_number_unsigned()) {
            for (const auto& [code, message] : kKnown) {
                if (xerr->get<std::uint64_t>() == code)
                    return message;
            }
        }
    }
    return "XSTS authentication returned unauthorized (401). Verify your account has an Xbox "
           "profile.";
}

// The sign-in window's standard output. Its standard error is read at the same time, so the
// child never stalls on a full pipe, and dropped. A child still running when the time limit
// passes (or whose pipes fail) is killed and reaped.
std::string read_auth_window_output(const AuthWindowOptions& options) {
    using Clock = platform::Process::Clock;
    // Both streams are piped so the output can be read and the errors drained. no_window keeps a
    // console from appearing for the child.
    platform::ProcessOptions process_options;
    process_options.std_out = platform::Output::pipe;
    process_options.std_err = platform::ErrorOutput::pipe;
    process_options.no_window = true;
    const std::string program =
        options.program.empty() ? platform::program_path() : options.program;
    platform::Process child = platform::Process::start(program, {"--auth-window"}, process_options);

    // One deadline bounds reading and waiting together, so the whole exchange takes at most
    // options.time_limit.
    const Clock::time_point deadline = Clock::now() + options.time_limit;
    std::string output;
    try {
        // Chunks from standard error are read and dropped; only standard output is kept.
        while (auto chunk = child.read(deadline)) {
            if (chunk->stream == platform::Stream::out)
                output += chunk->bytes;
        }
        // The time left is clamped at zero so that a deadline already passed still gives wait_for
        // a valid duration.
        Clock::duration left = std::max(Clock::duration::zero(), deadline - Clock::now());
        if (!child.wait_for(left))
            throw platform::ProcessTimeout("The sign-in window did not end in time");
    } catch (...) {
        // Any failure, timeout or otherwise, kills the child and reaps it before the exception
        // goes on, so no sign-in window is left running.
        child.kill();
        child.wait();
        throw;
    }
    return output;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    auto first = text.find_first_not_of(kSpace);
    // Text that is all whitespace gives an empty view.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The code from the sign-in window's output, with the redirect URI and verifier the browser
// sign-in reports before it; throws AuthError with the error it reported, or with the
// closed-window message when it reported nothing. The last line of each kind counts.
AuthorizationCode auth_window_code(std::string_view output) {
    constexpr std::string_view kSuccess = "SUCCESS:";
    constexpr std::string_view kError = "ERROR:";
    AuthorizationCode result;
    std::string error;
    while (!output.empty()) {
        // Splitting at either CR or LF turns "a\r\nb" into "a", an empty line and "b"; the empty
        // line matches no prefix.
        auto end = output.find_first_of("\r\n");
        std::string_view line = trimmed(output.substr(0, end));
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
        // Each match overwrites the earlier one, so the last line of a kind wins.
        if (line.starts_with(kSuccess))
            result.code = trimmed(line.substr(kSuccess.size()));
        else if (line.starts_with(kError))
            error = trimmed(line.substr(kError.size()));
        else if (line.starts_with(browser_sign_in::kRedirectUriMarker))
            result.redirect_uri = trimmed(line.substr(browser_sign_in::kRedirectUriMarker.size()));
        else if (line.starts_with(browser_sign_in::kCodeVerifierMarker))
            result.code_verifier =
                trimmed(line.substr(browser_sign_in::kCodeVerifierMarker.size()));
    }
    // Only the browser sign-in's own kind of address is taken for the token exchange.
    if (!browser_sign_in::is_loopback_redirect_uri(result.redirect_uri))
        result.redirect_uri.clear();
    // A code wins over an error. For example, "ERROR:x" followed by "SUCCESS:y" returns the code
    // y.
    if (!result.code.empty())
        return result;
    if (!error.empty())
        throw AuthError(error);
    throw AuthError("Login window closed before authentication completed.");
}

}  // namespace

// Every message, including server bodies passed through fail_status, has its control characters
// escaped before it is stored.
AuthError::AuthError(const std::string& message)
    : std::runtime_error(config::escape_control_characters(message)) {}

SignInUnavailable::SignInUnavailable() : AuthError(kSignInUnavailableMessage) {}

// The default authenticator takes its client id, redirect URI and addresses from
// config::endpoints().
MinecraftAuthenticator::MinecraftAuthenticator() : MinecraftAuthenticator(config::endpoints()) {}

MinecraftAuthenticator::MinecraftAuthenticator(const config::Endpoints& endpoints)
    : MinecraftAuthenticator(endpoints.ms_client_id, endpoints.ms_redirect_uri, endpoints) {}

MinecraftAuthenticator::MinecraftAuthenticator(std::string client_id_, std::string redirect_uri_,
                                               const config::Endpoints& endpoints)
    : client_id(std::move(client_id_)),
      redirect_uri(std::move(redirect_uri_)),
      endpoints_(endpoints) {}

MicrosoftTokens MinecraftAuthenticator::step1_exchange_microsoft_token(
    const std::string& auth_code) const {
    // A bare code carries no redirect URI or verifier, so the step sends the authenticator's own
    // redirect URI and no code_verifier.
    return step1_exchange_microsoft_token(AuthorizationCode{auth_code, {}, {}});
}

MicrosoftTokens MinecraftAuthenticator::step1_exchange_microsoft_token(
    const AuthorizationCode& code) const {
    // Without a client id no request is sent at all.
    if (client_id.empty())
        throw SignInUnavailable();
    // The redirect URI must be the one the code was issued for: the loopback address when the
    // browser sign-in reported one, else the authenticator's own.
    net::QueryItems fields = {
        {"client_id", client_id},
        {"code", code.code},
        {"grant_type", "authorization_code"},
        {"redirect_uri", code.redirect_uri.empty() ? redirect_uri : code.redirect_uri},
        {"scope", scope}};
    // The verifier is sent only for codes from the browser sign-in, which uses PKCE.
    if (!code.code_verifier.empty())
        fields.emplace_back("code_verifier", code.code_verifier);
    net::Response response =
        post_form(endpoints_.ms_identity + "/common/oauth2/v2.0/token", fields);
    if (response.status != 200)
        fail_status("Microsoft OAuth exchange failed", response);
    json answer = parse_answer(response.body);
    auto access_token = read_text(answer, "access_token");
    if (!access_token)
        throw AuthError("Microsoft response did not contain access_token.");
    // The refresh token is optional in the answer and stays none when missing or empty.
    return {*access_token, read_text(answer, "refresh_token")};
}

XboxToken MinecraftAuthenticator::step2_authenticate_xbox(
    const std::string& ms_access_token) const {
    ordered_json body;
    // The Xbox Live user authentication body carries the Microsoft access token in its RpsTicket
    // member.
    body["Properties"] = {{"AuthMethod", "RPS"},
                          {"SiteName", endpoints_.xbox_site_name},
                          {"RpsTicket", "d=" + ms_access_token}};
    body["RelyingParty"] = endpoints_.xbox_relying_party;
    body["TokenType"] = "JWT";
    net::Response response = post_json(endpoints_.xbox_user_auth + "/user/authenticate", body);
    if (response.status != 200)
        fail_status("Xbox Live authentication failed", response);
    json answer = parse_answer(response.body);
    // The user hash is checked before the token, so an answer lacking both reports the missing
    // claims.
    auto user_hash = read_user_hash(answer);
    if (!user_hash)
        throw AuthError("Xbox Live response display claims (uhs) are missing or malformed.");
    // Without a token the next step could only fail with a misleading answer.
    auto token = read_text(answer, "Token");
    if (!token)
        throw AuthError("Xbox Live response did not contain a Token.");
    return {*token, *user_hash};
}

std::string MinecraftAuthenticator::step3_authenticate_xsts(const std::string& xbl_token) const {
    ordered_json body;
    // The Xbox Live token is passed as the only entry of UserTokens.
    body["Properties"] = {{"SandboxId", "RETAIL"},
                          {"UserTokens", ordered_json::array({xbl_token})}};
    body["RelyingParty"] = endpoints_.minecraft_relying_party;
    body["TokenType"] = "JWT";
    net::Response response = post_json(endpoints_.xsts + "/xsts/authorize", body);
    // 401 is tested before the general failure so the XErr-based message replaces the raw status
    // and body.
    if (response.status == 401)
        throw AuthError(xsts_unauthorized_message(response.body));
    if (response.status != 200)
        fail_status("XSTS authentication failed", response);
    auto token = read_text(parse_answer(response.body), "Token");
    if (!token)
        throw AuthError("XSTS response did not contain a Token.");
    return *token;
}

std::string MinecraftAuthenticator::step4_trade_xsts_for_minecraft(
    const std::string& xsts_token, const std::string& user_hash) const {
    ordered_json body;
    // For example, user hash "123" and token "abc" give "XBL3.0 x=123;abc".
    body["identityToken"] = "XBL3.0 x=" + user_hash + ";" + xsts_token;
    net::Response response =
        post_json(endpoints_.minecraft_services + "/authentication/login_with_xbox", body);
    if (response.status != 200)
        fail_status("Minecraft Services login failed", response);
    auto token = read_text(parse_answer(response.body), "access_token");
    if (!token)
        throw AuthError("Minecraft Services response did not contain access_token.");
    return *token;
}

Profile MinecraftAuthenticator::step5_verify_profile(const std::string& minecraft_token) const {
    // The Minecraft token goes in a bearer Authorization header of a GET with an empty body.
    net::Response response = send("GET", endpoints_.minecraft_services + "/minecraft/profile",
                                  {{"Authorization", "Bearer " + minecraft_token}}, {});
    // A 404 here is reported as the account not owning the game.
    if (response.status == 404) {
        throw AuthError(
            "Ownership Verification Failed: This Microsoft account does not own Minecraft. You "
            "must purchase the game first.");
    }
    if (response.status != 200)
        fail_status("Failed to fetch Minecraft profile", response);
    json answer = parse_answer(response.body);
    auto name = read_text(answer, "name");
    auto id = read_text(answer, "id");
    // Both name and id must be non-empty text, or no profile is returned.
    if (!name || !id)
        throw AuthError("Minecraft profile response is missing username or UUID.");
    return {*name, *id};
}

config::Record MinecraftAuthenticator::refresh_session(const std::string& refresh_token) const {
    if (client_id.empty())
        throw SignInUnavailable();
    // The refresh sends the authenticator's own redirect URI and no code_verifier, whatever the
    // first sign-in used.
    net::Response response = post_form(endpoints_.ms_identity + "/common/oauth2/v2.0/token",
                                       {{"client_id", client_id},
                                        {"grant_type", "refresh_token"},
                                        {"refresh_token", refresh_token},
                                        {"redirect_uri", redirect_uri},
                                        {"scope", scope}});
    if (response.status != 200)
        fail_status("Microsoft OAuth refresh failed", response);
    json answer = parse_answer(response.body);
    auto access_token = read_text(answer, "access_token");
    if (!access_token)
        throw AuthError("Refresh response did not contain access_token.");
    // When the answer brings no new refresh token, the one passed in is kept for the next refresh.
    std::string next_refresh_token = read_text(answer, "refresh_token").value_or(refresh_token);

    // Steps two to five run in order, each feeding the next. Any failure throws, so no partial
    // session is returned.
    auto [xbl_token, user_hash] = step2_authenticate_xbox(*access_token);
    std::string xsts_token = step3_authenticate_xsts(xbl_token);
    std::string minecraft_token = step4_trade_xsts_for_minecraft(xsts_token, user_hash);
    auto [name, id] = step5_verify_profile(minecraft_token);

    // The session record holds the profile's name and id, the Minecraft token and the refresh
    // token to use next time.
    config::Record session = config::Record::object();
    session["username"] = name;
    session["uuid"] = id;
    session["token"] = minecraft_token;
    session["refresh_token"] = next_refresh_token;
    return session;
}

const MinecraftAuthenticator& _authenticator() {
    // A function-local static is constructed once, on the first call, and every free function
    // below shares it.
    static const MinecraftAuthenticator shared;
    return shared;
}

bool sign_in_available() {
    // Sign-in counts as available exactly when the shared authenticator has a client id.
    return !_authenticator().client_id.empty();
}

void require_sign_in_available() {
    if (!sign_in_available())
        throw SignInUnavailable();
}

MicrosoftTokens exchange_code_for_tokens(const std::string& auth_code) {
    return _authenticator().step1_exchange_microsoft_token(auth_code);
}

MicrosoftTokens exchange_code_for_tokens(const AuthorizationCode& code) {
    return _authenticator().step1_exchange_microsoft_token(code);
}

XboxToken authenticate_with_xbox(const std::string& ms_access_token) {
    return _authenticator().step2_authenticate_xbox(ms_access_token);
}

std::string authenticate_with_xsts(const std::string& xbl_token) {
    return _authenticator().step3_authenticate_xsts(xbl_token);
}

std::string trade_xsts_for_minecraft(const std::string& xsts_token, const std::string& user_hash) {
    return _authenticator().step4_trade_xsts_for_minecraft(xsts_token, user_hash);
}

Profile fetch_minecraft_profile(const std::string& minecraft_token) {
    return _authenticator().step5_verify_profile(minecraft_token);
}

config::Record refresh_login_chain(const std::string& refresh_token) {
    return _authenticator().refresh_session(refresh_token);
}

AuthorizationCode request_authorization_code(const AuthWindowOptions& options) {
    try {
        // ProcessTimeout must be caught before std::exception. Every other failure is wrapped with
        // "Login failed: ", including the AuthError that auth_window_code throws.
        return auth_window_code(read_auth_window_output(options));
    } catch (const platform::ProcessTimeout&) {
        throw AuthError("Microsoft login timed out after 5 minutes.");
    } catch (const std::exception& e) {
        throw AuthError(std::string("Login failed: ") + e.what());
    }
}

std::string run_auth_window(const AuthWindowOptions& options) {
    // Only the code is returned; the redirect URI and verifier the browser sign-in reported are
    // dropped.
    return request_authorization_code(options).code;
}

}  // namespace norvane::auth
