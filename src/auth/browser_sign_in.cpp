/*
 * Builds the text side of the loopback browser sign-in: an attempt's redirect URI and two random
 * tokens, the PKCE challenge, the authorisation address the browser opens, and the HTTP answer to
 * the browser's return. answer_request checks the request line, the path and the state before
 * handing the target to the embedded window's code extractor. It turns a code or an error into the
 * protocol lines the window mode writes, and response_bytes frames any reply as a complete
 * HTTP/1.1 response. Nothing here keeps state; each attempt's values travel in the Attempt passed
 * in.
 */
#include "auth/browser_sign_in.h"

#include <array>
#include <random>
#include <utility>

#include "auth/microsoft_auth_window.h"
#include "config/base64.h"
#include "net/hash.h"
#include "net/url.h"

namespace norvane::auth::browser_sign_in {
namespace {

constexpr std::string_view kLoopbackPrefix = "http://localhost:";

// URL-safe Base64 without padding (RFC 4648, section 5).
std::string base64url(std::string_view bytes) {
    // Base64 pads its output to a multiple of four with '='. For example, 32 bytes encode as 44
    // characters ending in one '=', which leaves the 43 characters the header promises.
    std::string text = config::base64_encode(bytes);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

// 32 bytes from the system's random source, as 43 characters.
std::string random_token() {
    std::random_device source;
    std::array<char, 32> bytes{};
    for (char& byte : bytes)
        byte = static_cast<char>(source() & 0xFF);
    return base64url(std::string_view(bytes.data(), bytes.size()));
}

// Replaces the five characters that HTML treats specially with entities, so text taken from the
// browser's query is shown as text inside the page.
std::string html_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A small page in the launcher's dark colours; the texts are HTML already.
std::string page(std::string_view heading, std::string_view text) {
    // Heading and text go in as they are, so callers pass fixed texts or text already run through
    // html_escaped.
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<title>NorvaneClient</title><style>"
           "body{background:#1a1a1a;color:#e6e6e6;font-family:Arial,sans-serif;"
           "display:flex;align-items:center;justify-content:center;height:100vh;margin:0}"
           "main{max-width:32em;text-align:center}h1{font-size:1.4em}"
           "</style></head><body><main><h1>" +
           std::string(heading) + "</h1><p>" + std::string(text) + "</p></main></body></html>";
}

constexpr std::string_view kReturn = "You can close this tab and return to NorvaneClient.";

// The reply carries no result lines, so the listener answers with this page and keeps the attempt
// open.
Reply refused(int status, std::string reason, std::string_view heading, std::string_view text) {
    return Reply{status, std::move(reason), page(heading, text), {}};
}

// A request with another attempt's state, or with neither a code nor an error.
Reply not_ours() {
    return refused(400, "Bad Request", "This page is not part of a NorvaneClient sign-in",
                   "Go back to NorvaneClient and start the sign-in again.");
}

// The first value of a query parameter, empty when it has none.
std::string first_value(const net::QueryItems& items, std::string_view name) {
    // With a repeated parameter only the first occurrence counts.
    for (const auto& [key, value] : items) {
        if (key == name)
            return value;
    }
    return {};
}

}  // namespace

std::string loopback_redirect_uri(std::uint16_t port) {
    return std::string(kLoopbackPrefix) + std::to_string(port);
}

bool is_loopback_redirect_uri(std::string_view uri) {
    if (!uri.starts_with(kLoopbackPrefix))
        return false;
    std::string_view port = uri.substr(kLoopbackPrefix.size());
    // Five digits at most keeps stoul within range. The check below then refuses values such as
    // 70000. "0" and leading zeros such as "08080" are accepted.
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    return std::stoul(std::string(port)) <= 65535;
}

Attempt new_attempt(std::uint16_t port) {
    // State and verifier are drawn separately, so knowing one says nothing of the other.
    return Attempt{loopback_redirect_uri(port), random_token(), random_token()};
}

std::string code_challenge(std::string_view verifier) {
    net::Hasher hasher(net::HashAlgorithm::sha256);
    hasher.update(verifier);
    // The SHA-256 digest is 32 bytes, so the challenge is 43 characters like the verifier.
    return base64url(hasher.digest());
}

std::string authorization_url(const config::Endpoints& endpoints, const Attempt& attempt) {
    // A copy is changed so the caller's endpoints keep their own redirect URI. The embedded
    // window's address already carries its query, so the extra parameters follow an '&'.
    config::Endpoints loopback = endpoints;
    loopback.ms_redirect_uri = attempt.redirect_uri;
    return microsoft_auth_window::get_auth_url(loopback) + "&" +
           net::build_query({{"state", attempt.state},
                             {"code_challenge", code_challenge(attempt.code_verifier)},
                             {"code_challenge_method", "S256"}});
}

Reply answer_request(std::string_view head, const Attempt& attempt) {
    // The request line runs to the first CRLF, or is the whole head when there is none.
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const auto first_space = line.find(' ');
    // Splitting at the first and last space keeps a space inside the target. For example, "GET /"
    // has only one space and is refused for lacking a version.
    const auto last_space = line.rfind(' ');
    if (first_space == std::string_view::npos || last_space == first_space ||
        !line.substr(last_space + 1).starts_with("HTTP/1.")) {
        return refused(400, "Bad Request", "Bad request", "");
    }
    const std::string_view method = line.substr(0, first_space);
    const std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
    // The path stops at '?' or '#': both "/?state=a" and "/#x" give "/".
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (method != "GET" || path != "/")
        return refused(404, "Not Found", "Not found", "");

    // For example, target "/?state=a&code=b#f" gives the query "state=a&code=b#f", and the
    // fragment is cut off before parsing.
    const std::string_view query = path.size() < target.size() && target[path.size()] == '?'
                                       ? target.substr(path.size() + 1)
                                       : std::string_view{};
    // A request without a state yields an empty value, which differs from an attempt's
    // 43-character state.
    if (first_value(net::parse_query(query.substr(0, query.find('#'))), "state") != attempt.state)
        return not_ours();
    // Prefixing the redirect URI rebuilds the full address the browser was sent to, in the form
    // the embedded window's extractor reads.
    auto [code, error] =
        microsoft_auth_window::_try_extract_code(attempt.redirect_uri + std::string(target));
    if (code) {
        // The redirect URI and verifier lines come before SUCCESS, in the order the header gives,
        // for auth_window_code to pick up.
        return Reply{
            200,
            "OK",
            page("You are signed in", kReturn),
            {std::string(kRedirectUriMarker) + attempt.redirect_uri,
             std::string(kCodeVerifierMarker) + attempt.code_verifier, "SUCCESS:" + *code}};
    }
    if (error) {
        return Reply{
            200,
            "OK",
            page("Sign-in did not finish", html_escaped(*error) + "</p><p>" + std::string(kReturn)),
            {"ERROR:" + *error}};
    }
    // The state matched but the request carried neither code nor error.
    return not_ours();
}

std::string response_bytes(const Reply& reply) {
    // Content-Length counts the body's bytes. "Connection: close" tells the browser the listener
    // ends the connection after this one answer.
    return "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(reply.body.size()) +
           "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: "
           "close\r\n\r\n" +
           reply.body;
}

}  // namespace norvane::auth::browser_sign_in
