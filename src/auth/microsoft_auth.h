// Microsoft account sign-in: the token chain from an authorisation code (or a stored
// refresh token) to a Minecraft access token and the player's profile.
//
// Five requests against four services, each one blocking its calling thread:
//   1. Microsoft identity platform token endpoint: code (or refresh token) -> access token
//   2. Xbox Live user authentication: access token -> Xbox Live token and user hash
//   3. XSTS authorisation: Xbox Live token -> XSTS token for the Minecraft services
//   4. Minecraft services login: XSTS token and user hash -> Minecraft access token
//   5. Minecraft services profile: Minecraft access token -> profile name and id
//
// Service hosts, the client id, the redirect URI, the Xbox Live site name and the two
// relying parties come from the endpoints table (config/endpoints.h). Every request is
// bounded: 10 s to connect, 30 s in all.
//
// Failures are AuthError exceptions whose message is meant for the user as it is. A
// failed step's message may quote the service's answer; no token of ours ever appears
// in a message, and nothing here logs or prints. Transport failures arrive as
// net::TransportError with the HTTP client's own message, and a status-200 answer that is
// not JSON as std::runtime_error with the JSON reader's message.
//
// The authenticator keeps no state beyond its settings and may be used from several
// threads at once.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "config/config.h"
#include "config/endpoints.h"

namespace norvane::auth {

inline constexpr const char* kScope = "XboxLive.signin offline_access";

// A step of the sign-in chain failed. Answers quoted in the message ("{status} - {body}")
// have their control characters escaped.
class AuthError : public std::runtime_error {
  public:
    explicit AuthError(const std::string& message);
};

// Microsoft sign-in is impossible: this build has no application client id configured.
class SignInUnavailable : public AuthError {
  public:
    SignInUnavailable();
};

// The message of SignInUnavailable.
inline constexpr const char* kSignInUnavailableMessage =
    "Microsoft sign-in is not set up: this build has no Microsoft application (client) ID. "
    "See \"Microsoft sign-in\" in the README to register an application and set its ID.";

// An authorisation code from the sign-in window, with what its token exchange must send:
// the redirect URI the code was issued for (empty: the configured one) and the PKCE verifier
// (empty: none). The browser sign-in (browser_sign_in.h) sets both; the embedded window
// neither.
struct AuthorizationCode {
    std::string code;
    std::string redirect_uri;
    std::string code_verifier;
};

// Microsoft access token and refresh token (none when the service gave none).
using MicrosoftTokens = std::pair<std::string, std::optional<std::string>>;
// Xbox Live user token and user hash.
using XboxToken = std::pair<std::string, std::string>;
// Profile name and profile id (the player's UUID as the service writes it).
using Profile = std::pair<std::string, std::string>;

class MinecraftAuthenticator {
  public:
    // The client id and redirect URI of the process's endpoints table.
    MinecraftAuthenticator();
    // The client id and redirect URI of the given table.
    explicit MinecraftAuthenticator(const config::Endpoints& endpoints);
    // Explicit client id and redirect URI; the services of the given table.
    MinecraftAuthenticator(std::string client_id, std::string redirect_uri,
                           const config::Endpoints& endpoints = config::endpoints());

    const std::string client_id;
    const std::string redirect_uri;
    const std::string scope = kScope;

    // Step 1. Throws SignInUnavailable without a client id, before any request.
    MicrosoftTokens step1_exchange_microsoft_token(const std::string& auth_code) const;
    MicrosoftTokens step1_exchange_microsoft_token(const AuthorizationCode& code) const;
    // Step 2.
    XboxToken step2_authenticate_xbox(const std::string& ms_access_token) const;
    // Step 3: the XSTS token. A 401 answer is explained from its XErr code.
    std::string step3_authenticate_xsts(const std::string& xbl_token) const;
    // Step 4: the Minecraft access token.
    std::string step4_trade_xsts_for_minecraft(const std::string& xsts_token,
                                               const std::string& user_hash) const;
    // Step 5: name and id; a 404 means the account does not own the game.
    Profile step5_verify_profile(const std::string& minecraft_token) const;

    // A new token from the refresh token, then steps 2 to 5. The result is a session
    // record with exactly the keys username, uuid, token and refresh_token, in this order;
    // refresh_token is the new one when the service sent a non-empty one, else the given
    // one. Throws SignInUnavailable without a client id, before any request.
    config::Record refresh_session(const std::string& refresh_token) const;

  private:
    config::Endpoints endpoints_;
};

// The one authenticator of the process, built from the process's endpoints table on
// first use.
const MinecraftAuthenticator& _authenticator();

// False when no client id is configured, so that Microsoft sign-in cannot work.
bool sign_in_available();
// Throws SignInUnavailable when sign_in_available() is false.
void require_sign_in_available();

// The steps of the shared authenticator, in the order a first sign-in calls them.
MicrosoftTokens exchange_code_for_tokens(const std::string& auth_code);
MicrosoftTokens exchange_code_for_tokens(const AuthorizationCode& code);
XboxToken authenticate_with_xbox(const std::string& ms_access_token);
std::string authenticate_with_xsts(const std::string& xbl_token);
std::string trade_xsts_for_minecraft(const std::string& xsts_token, const std::string& user_hash);
Profile fetch_minecraft_profile(const std::string& minecraft_token);
// A stored session renewed from its refresh token; see refresh_session.
config::Record refresh_login_chain(const std::string& refresh_token);

// The sign-in window: how long it may stay open, and the program that shows it.
inline constexpr std::chrono::seconds kAuthWindowTimeLimit{300};
struct AuthWindowOptions {
    // The program started with --auth-window; empty: this program's own executable.
    std::string program;
    std::chrono::steady_clock::duration time_limit = kAuthWindowTimeLimit;
};

// Obtains an authorisation code: starts the program again with exactly "--auth-window" (no
// console window on Windows; environment and working folder inherited), reads its standard
// output (UTF-8) and standard error together, discarding the latter, and waits for it to
// end. Of the lines it printed, the last "SUCCESS:{code}" gives the code; else the last
// "ERROR:{error}" fails with "Login failed: {error}"; else the failure is "Login failed: Login
// window closed before authentication completed.". A child that cannot be started or read
// fails with "Login failed: {e}". When the time limit passes first the child is killed and the
// failure is "Microsoft login timed out after 5 minutes." All failures are AuthError. Blocks
// the calling thread.
std::string run_auth_window(const AuthWindowOptions& options = {});
// The same, with the redirect URI and verifier the window reported beside the code (the
// browser sign-in's "REDIRECT_URI:" and "CODE_VERIFIER:" lines, the last of each; a redirect
// URI of another form than "http://localhost:{port}" is not taken).
AuthorizationCode request_authorization_code(const AuthWindowOptions& options = {});

}  // namespace norvane::auth
