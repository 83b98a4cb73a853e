// Blocking HTTP requests over libcurl, for the launcher's service calls (sign-in chain,
// Modrinth, Fabric meta, Mojang manifests).
//
// Only http and https URLs are requested, redirects included. No headers of our own are
// added beyond the caller's (curl's default User-Agent aside). Transport failures
// (connection refused, DNS, TLS, time-outs, resets) throw TransportError carrying curl's
// message; every HTTP status, 4xx and 5xx included, is an answer, not an exception.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvane::net {

// Headers in the order they are sent or were received; names keep their case.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, compared without regard to case.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

// Why a request got no answer.
enum class TransportFailure {
    unreachable,  // the connection was refused, or the host name could not be resolved
    timed_out,    // a time-out ran out: connecting, the whole request, or a wait for data
    other         // anything else: TLS, a broken-off answer, requests unavailable
};

// The request could not be carried out: no answer was received (or it broke off).
class TransportError : public std::runtime_error {
  public:
    explicit TransportError(const std::string& message,
                            TransportFailure failure = TransportFailure::other,
                            std::string host = {})
        : std::runtime_error(message), failure_(failure), host_(std::move(host)) {}

    TransportFailure failure() const { return failure_; }
    // The host (with its port when the address names one) that was asked; empty when the
    // failure came before any host was chosen.
    const std::string& host() const { return host_; }

  private:
    TransportFailure failure_;
    std::string host_;
};

// The TransportError behind a failure: the innermost one among the failure and the exceptions
// nested in it (std::throw_with_nested); none when there is no such error.
std::optional<TransportError> transport_cause(const std::exception& failure);
// The answer's body is longer than Request::max_body allows ("the answer exceeds the limit of
// N bytes"); the rest of it was not read.
class BodyTooLarge : public std::runtime_error {
  public:
    explicit BodyTooLarge(std::uint64_t limit);
};

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;  // sent when not empty, or always for POST/PUT/PATCH
    std::chrono::milliseconds connect_timeout{10000};
    // Limit of the whole request, redirects and body included; none when empty.
    std::optional<std::chrono::milliseconds> total_timeout;
    // Longest time without a byte, counted from the start of the request: it bounds opening
    // the connection and each wait for data. Checked about once a second; none when empty.
    std::optional<std::chrono::milliseconds> idle_timeout;
    bool follow_redirects = true;  // http and https targets only
    // The longest body request() takes into memory: a longer answer throws BodyTooLarge as
    // soon as its Content-Length or its bytes so far say so. None when empty.
    std::optional<std::uint64_t> max_body;
};

struct Response {
    long status = 0;
    std::string body;
    Headers headers;        // of the final answer after redirects
    std::string final_url;  // the address that answered last

    std::optional<std::string> header(std::string_view name) const {
        return find_header(headers, name);
    }
};

// Sends the request and reads the whole answer into memory.
// Throws TransportError on transport failures, BodyTooLarge past max_body, and
// std::invalid_argument for a URL whose scheme is not http or https.
Response request(const Request& request);

// Streamed answers: the status and headers come first; the body is delivered only when
// the caller accepts them.
struct StreamedResponse {
    long status = 0;
    Headers headers;
    std::string final_url;
    bool accepted = false;         // the caller took the body
    std::uint64_t body_bytes = 0;  // bytes handed to on_chunk
};

// Decides on the answer once its status and headers are known; true receives the body.
using AcceptAnswer = std::function<bool(long status, const Headers& headers)>;
// Receives the body in order, in chunks of 1 to 8192 bytes. An exception thrown here
// ends the request and is passed on to the caller of request_streamed.
using OnChunk = std::function<void(std::string_view chunk)>;

// Sends the request; calls accept exactly once (also for an answer without a body), then
// on_chunk for the body when accepted. A refused answer's body is not read.
// Throws like request().
StreamedResponse request_streamed(const Request& request, const AcceptAnswer& accept,
                                  const OnChunk& on_chunk);

}  // namespace norvane::net
