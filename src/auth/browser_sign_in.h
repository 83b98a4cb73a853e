// Signing in through the player's own web browser: the sign-in window mode where no embedded
// browser is available (the Windows build). The standard flow for native programs (RFC 8252):
// the program listens on the loopback interface at a free port, opens the authorisation page
// in the default browser with the redirect URI "http://localhost:{port}", and the service sends
// the browser back to that address with the code. A `state` value ties the answer to this
// attempt, and a PKCE verifier (S256) ties the code to this program.
//
// The window mode's output is the line protocol of microsoft_auth_window.h. A success is
// preceded by two lines that the launcher needs for the token exchange:
//
//   "REDIRECT_URI:{uri}"     the redirect URI the code was issued for
//   "CODE_VERIFIER:{text}"   the PKCE verifier
//   "SUCCESS:{code}"
//
// This header is the text work, without sockets or windows; browser_sign_in_window.cpp is
// the listener and the small window over it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/endpoints.h"

namespace norvane::auth::browser_sign_in {

inline constexpr std::string_view kRedirectUriMarker = "REDIRECT_URI:";
inline constexpr std::string_view kCodeVerifierMarker = "CODE_VERIFIER:";

// The largest request head the listener reads from the browser.
inline constexpr std::size_t kMaxRequestHead = 16 * 1024;

// "http://localhost:{port}".
std::string loopback_redirect_uri(std::uint16_t port);

// Whether a redirect URI a sign-in window reported is one of this flow's: "http://localhost:"
// followed by a port number.
bool is_loopback_redirect_uri(std::string_view uri);

// One sign-in attempt: where the browser comes back to and the two random values (each 43
// characters of the URL-safe Base64 alphabet, from 32 random bytes).
struct Attempt {
    std::string redirect_uri;
    std::string state;
    std::string code_verifier;
};
Attempt new_attempt(std::uint16_t port);

// The PKCE challenge of a verifier: URL-safe Base64 of its SHA-256, unpadded.
std::string code_challenge(std::string_view verifier);

// The authorisation address: the parameters of the embedded window's address (client_id,
// response_type, redirect_uri, scope) with this attempt's redirect URI, then state,
// code_challenge and code_challenge_method=S256; form-encoded.
std::string authorization_url(const config::Endpoints& endpoints, const Attempt& attempt);

// What the listener answers to one request of the browser, and the protocol lines it ends
// the attempt with (none while the attempt goes on).
struct Reply {
    int status = 200;
    std::string reason;
    std::string body;                       // a small HTML page
    std::vector<std::string> result_lines;  // empty: the attempt goes on
};

// Reads the browser's request head (request line and headers, up to the blank line) and
// decides. Only "GET /?..." carrying this attempt's state counts: a code ends the attempt
// with its three lines, an error with its "ERROR:" line (error_description, else error, as in
// the embedded window). Anything else (another path, another state, neither parameter, a
// malformed request) is answered with an error page and leaves the attempt open.
Reply answer_request(std::string_view head, const Attempt& attempt);

// The full HTTP/1.1 response for a reply (the connection is closed after it).
std::string response_bytes(const Reply& reply);

}  // namespace norvane::auth::browser_sign_in
