/*
 * Carries out HTTP requests on libcurl easy handles. A Transfer configures one handle, runs it
 * blocking, and receives curl's header, body and progress callbacks through its this pointer. The
 * first body bytes, or the end of an answer without a body, trigger the caller's accept decision.
 * Accepted bytes go to on_chunk, and a refusal makes the write callback stop the transfer.
 * Exceptions raised inside callbacks are stored and rethrown once curl returns. request() builds
 * on the streamed form by collecting the body into a string under max_body.
 */
#include "net/http.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <exception>

#include "net/curl_support.h"
#include "net/url.h"

namespace norvane::net {
namespace {

using Clock = std::chrono::steady_clock;
// Serves both as curl's buffer size and as the largest piece ever handed to on_chunk, whatever
// size curl delivers.
constexpr std::size_t kMaxChunk = 8192;

bool equal_nocase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lx = static_cast<unsigned char>(x), ly = static_cast<unsigned char>(y);
        return std::tolower(lx) == std::tolower(ly);
    });
}

// One transfer of a request over its own easy handle; shared by both request forms.
class Transfer {
  public:
    Transfer(const Request& request, AcceptAnswer accept, OnChunk on_chunk)
        : request_(request), accept_(std::move(accept)), on_chunk_(std::move(on_chunk)) {}

    StreamedResponse run() {
        if (!is_http_url(request_.url)) {
            throw std::invalid_argument("Only http and https URLs can be requested: " +
                                        request_.url);
        }
        detail::EasyHandle easy = detail::make_easy();
        // Kept raw for decide(), which runs inside callbacks; the handle itself lives until run()
        // returns.
        easy_ = easy.get();
        detail::HeaderList headers = detail::to_header_list(request_.headers);
        configure(easy.get(), headers.get());
        last_activity_ = Clock::now();
        CURLcode code = detail::easy_perform(easy.get());
        // A stored callback exception takes precedence over curl's code, since that code is then
        // only the write error the callback provoked.
        if (failure_)
            std::rethrow_exception(failure_);
        // A write error caused by a refused answer is the expected way to stop reading, not a
        // transport failure.
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && refused_)) {
            throw TransportError(describe(code), failure_of(code), url_host(request_.url));
        }
        StreamedResponse out;
        long status = 0;
        detail::easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        char* final_url = nullptr;
        detail::easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &final_url);
        // When accept throws here, for example BodyTooLarge from an announced length, the
        // exception goes straight to the caller.
        if (!decided_)
            decide();  // an answer without a body
        out.status = status;
        out.headers = std::move(collector_.headers);
        out.final_url = final_url ? final_url : request_.url;
        out.accepted = accepted_;
        out.body_bytes = body_bytes_;
        return out;
    }

  private:
    void configure(CURL* h, curl_slist* headers) {
        detail::set_common_options(h, request_.follow_redirects, request_.connect_timeout);
        detail::easy_setopt(h, CURLOPT_URL, request_.url.c_str());
        detail::easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        detail::easy_setopt(h, CURLOPT_ERRORBUFFER, error_.data());
        detail::easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        detail::easy_setopt(h, CURLOPT_HEADERDATA, this);
        detail::easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
        detail::easy_setopt(h, CURLOPT_WRITEDATA, this);
        detail::easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kMaxChunk));
        if (request_.total_timeout) {
            detail::easy_setopt(h, CURLOPT_TIMEOUT_MS,
                                static_cast<long>(request_.total_timeout->count()));
        }
        if (request_.idle_timeout) {
            // curl calls the transfer-info callback only once progress reporting is switched on,
            // so the idle checks depend on this.
            detail::easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
            detail::easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
            detail::easy_setopt(h, CURLOPT_XFERINFODATA, this);
        }
        const std::string& method = request_.method;
        // Example: DELETE with an empty body sends none, while PUT sends even an empty body. PUT
        // gets its method set explicitly because POSTFIELDS alone makes curl send a POST.
        bool sends_body =
            !request_.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
        if (method == "HEAD") {
            detail::easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (sends_body) {
            detail::easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(request_.body.size()));
            // curl keeps this pointer rather than a copy, so the body must stay unchanged until
            // perform ends; request_ is held by reference for that span.
            detail::easy_setopt(h, CURLOPT_POSTFIELDS, request_.body.data());
            if (method != "POST")
                detail::easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method != "GET") {
            detail::easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    }

    std::string describe(CURLcode code) const {
        // An idle expiry reaches curl only as a callback abort, so its message is built here
        // instead of taken from curl.
        if (code == CURLE_ABORTED_BY_CALLBACK && idle_expired_) {
            return "Operation timed out: no data received for " +
                   std::to_string(request_.idle_timeout->count()) + " ms from " +
                   url_host(request_.url);
        }
        // The error buffer starts zeroed, so an empty first byte means curl left no detailed
        // message.
        std::string message = error_[0] ? error_.data() : detail::easy_strerror(code);
        return message;
    }

    TransportFailure failure_of(CURLcode code) const {
        switch (code) {
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
                return TransportFailure::unreachable;
            case CURLE_OPERATION_TIMEDOUT:
                return TransportFailure::timed_out;
            case CURLE_ABORTED_BY_CALLBACK:
                return idle_expired_ ? TransportFailure::timed_out : TransportFailure::other;
            default:
                return TransportFailure::other;
        }
    }

    void decide() {
        decided_ = true;
        long status = 0;
        detail::easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        accepted_ = accept_(status, collector_.headers);
        // refused_ is set only once a decision exists, which lets run() tell a refusal apart from
        // other write errors.
        refused_ = !accepted_;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        // Header bytes count as activity for the idle time-out too.
        t->last_activity_ = Clock::now();
        t->collector_.feed(data, size * count);
        return size * count;
    }

    static size_t on_write(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        std::size_t total = size * count;
        t->last_activity_ = Clock::now();
        // Nothing may be thrown through curl's C callback, so any exception is kept and 0
        // returned. curl treats that as a write error and ends the transfer.
        try {
            if (!t->decided_)
                t->decide();
            if (!t->accepted_)
                return 0;  // refused: stop reading
            // Example: 20000 bytes from curl go out as chunks of 8192, 8192 and 3616.
            for (std::size_t offset = 0; offset < total; offset += kMaxChunk) {
                std::size_t n = std::min(kMaxChunk, total - offset);
                t->on_chunk_(std::string_view(data + offset, n));
            }
            // Counted only after every chunk was taken, so a throwing on_chunk leaves this
            // delivery out of body_bytes_.
            t->body_bytes_ += total;
            return total;
        } catch (...) {
            t->failure_ = std::current_exception();
            return 0;
        }
    }

    static int on_progress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                           curl_off_t ulnow) {
        (void)dltotal;
        (void)ultotal;
        auto* t = static_cast<Transfer*>(self);
        auto now = Clock::now();
        // Only a change in either byte count resets the clock, because curl calls this repeatedly
        // even when nothing moves.
        if (dlnow != t->seen_down_ || ulnow != t->seen_up_) {
            t->seen_down_ = dlnow;
            t->seen_up_ = ulnow;
            t->last_activity_ = now;
        }
        // Returning non-zero aborts with CURLE_ABORTED_BY_CALLBACK, which describe and failure_of
        // turn into a time-out through idle_expired_.
        if (now - t->last_activity_ >= *t->request_.idle_timeout) {
            t->idle_expired_ = true;
            return 1;
        }
        return 0;
    }

    const Request& request_;
    AcceptAnswer accept_;
    OnChunk on_chunk_;
    CURL* easy_ = nullptr;
    detail::HeaderCollector collector_;
    std::array<char, CURL_ERROR_SIZE> error_{};
    Clock::time_point last_activity_;
    curl_off_t seen_down_ = 0;
    curl_off_t seen_up_ = 0;
    bool idle_expired_ = false;
    bool decided_ = false;
    bool accepted_ = false;
    bool refused_ = false;
    std::uint64_t body_bytes_ = 0;
    std::exception_ptr failure_;
};

// Refuses an answer whose announced length is past the limit.
void check_announced_length(const Headers& headers, std::uint64_t limit) {
    // Without Content-Length there is nothing to check here; request() then enforces the limit
    // while reading.
    std::optional<std::string> length = find_header(headers, "Content-Length");
    if (!length)
        return;
    std::string_view digits = *length;
    // Leading blanks are skipped because from_chars rejects them; any text after the digits is
    // ignored.
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    std::uint64_t announced = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), announced);
    // Example with limit 1048576: "1048577" throws, digits too long for 64 bits throw as out of
    // range, and a non-numeric value passes.
    if ((error == std::errc() && announced > limit) || error == std::errc::result_out_of_range)
        throw BodyTooLarge(limit);
}

}  // namespace

BodyTooLarge::BodyTooLarge(std::uint64_t limit)
    : std::runtime_error("the answer exceeds the limit of " + std::to_string(limit) + " bytes") {}

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (equal_nocase(n, name))
            return v;
    }
    return std::nullopt;
}

std::optional<TransportError> transport_cause(const std::exception& failure) {
    std::optional<TransportError> found;
    // found starts as the outer error and is replaced by any deeper one, so the innermost wins.
    if (const auto* error = dynamic_cast<const TransportError*>(&failure))
        found = *error;
    const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
    if (nested && nested->nested_ptr()) {
        try {
            // Rethrowing is the only way to reach the nested exception; a nested value that is not
            // a std::exception is ignored.
            nested->rethrow_nested();
        } catch (const std::exception& inner) {
            if (std::optional<TransportError> deeper = transport_cause(inner))
                found = std::move(deeper);
        } catch (...) {
        }
    }
    return found;
}

Response request(const Request& request) {
    Response response;
    // Always accepts, so every status delivers its body; only an announced length past max_body
    // throws.
    auto accept = [&request](long, const Headers& headers) {
        if (request.max_body)
            check_announced_length(headers, *request.max_body);
        return true;
    };
    auto keep = [&](std::string_view chunk) {
        // Example: with max_body 10 and 8 bytes kept, a chunk of 3 makes 11 and throws before
        // anything is appended.
        if (request.max_body && response.body.size() + chunk.size() > *request.max_body)
            throw BodyTooLarge(*request.max_body);
        response.body.append(chunk);
    };
    StreamedResponse streamed = Transfer(request, accept, keep).run();
    response.status = streamed.status;
    response.headers = std::move(streamed.headers);
    response.final_url = std::move(streamed.final_url);
    return response;
}

StreamedResponse request_streamed(const Request& request, const AcceptAnswer& accept,
                                  const OnChunk& on_chunk) {
    return Transfer(request, accept, on_chunk).run();
}

}  // namespace norvane::net
