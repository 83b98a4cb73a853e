// Internal to the net module: libcurl's functions, owning wrappers of its handles and the
// settings every transfer of ours shares.
//
// libcurl is opened at run time, the first time a transfer needs it: linked, it and its
// dozens of dependent libraries would be loaded at every start of the program, before the
// window can show. Its headers give the types and constants; every call goes through the
// table below.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "net/http.h"

namespace norvane::net::detail {

// The libcurl functions we call, each as curl_<name>.
#define NORVANE_CURL_FUNCTIONS(X) \
    X(global_init)                \
    X(easy_init)                  \
    X(easy_cleanup)               \
    X(easy_reset)                 \
    X(easy_perform)               \
    X(easy_setopt)                \
    X(easy_getinfo)               \
    X(easy_strerror)              \
    X(multi_init)                 \
    X(multi_cleanup)              \
    X(multi_setopt)               \
    X(multi_add_handle)           \
    X(multi_remove_handle)        \
    X(multi_perform)              \
    X(multi_poll)                 \
    X(multi_wakeup)               \
    X(multi_info_read)            \
    X(multi_strerror)             \
    X(slist_append)               \
    X(slist_free_all)             \
    X(getdate)

struct CurlApi {
#define NORVANE_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
    NORVANE_CURL_FUNCTIONS(NORVANE_CURL_POINTER)
#undef NORVANE_CURL_POINTER
};

// The process's libcurl, loaded and set up (curl_global_init) by the first call; it stays
// loaded until the process ends. Thread-safe. Throws TransportError saying that requests
// are unavailable when the library cannot be loaded or set up (a later call tries again).
const CurlApi& curl();

// Opens the library `file` and looks up every function of the table; the library stays
// open for good once this returned. Throws TransportError like curl().
const CurlApi& load_curl(const std::string& file);

// Thin wrappers of the calls, in libcurl's own order of arguments. Values handed through
// the variadic setters must be long, curl_off_t or pointers: anything else (an int, a bool)
// would be read with the wrong width.
template <typename Value>
constexpr bool kCurlOptionValue =
    std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> || std::is_pointer_v<Value>;

template <typename Value>
CURLcode easy_setopt(CURL* easy, CURLoption option, Value value) {
    static_assert(kCurlOptionValue<Value>, "curl options take long, curl_off_t or pointers");
    return curl().easy_setopt(easy, option, value);
}
template <typename Value>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, Value* out) {
    return curl().easy_getinfo(easy, info, out);
}
template <typename Value>
CURLMcode multi_setopt(CURLM* multi, CURLMoption option, Value value) {
    static_assert(kCurlOptionValue<Value>, "curl options take long, curl_off_t or pointers");
    return curl().multi_setopt(multi, option, value);
}
inline CURLcode easy_perform(CURL* easy) {
    return curl().easy_perform(easy);
}
inline void easy_reset(CURL* easy) {
    curl().easy_reset(easy);
}
inline const char* easy_strerror(CURLcode code) {
    return curl().easy_strerror(code);
}
inline CURLMcode multi_add_handle(CURLM* multi, CURL* easy) {
    return curl().multi_add_handle(multi, easy);
}
inline CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) {
    return curl().multi_remove_handle(multi, easy);
}
inline CURLMcode multi_perform(CURLM* multi, int* running) {
    return curl().multi_perform(multi, running);
}
inline CURLMcode multi_poll(CURLM* multi, int timeout_ms) {
    return curl().multi_poll(multi, nullptr, 0, timeout_ms, nullptr);
}
// Ends a multi_poll() early; may be called from any thread.
inline CURLMcode multi_wakeup(CURLM* multi) {
    return curl().multi_wakeup(multi);
}
inline CURLMsg* multi_info_read(CURLM* multi, int* left) {
    return curl().multi_info_read(multi, left);
}
inline std::time_t getdate(const char* date) {
    return curl().getdate(date, nullptr);
}

// Handles exist only once the library is loaded, so their deleters never load it.
struct EasyDeleter {
    void operator()(CURL* h) const { curl().easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl().multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

EasyHandle make_easy();
MultiHandle make_multi();

// Appends "Name: value" lines to a curl header list; the list grows in order.
HeaderList to_header_list(const Headers& headers);

// The options every transfer gets: http/https only (redirects included), redirects when
// asked, a connect time-out, our User-Agent, no signals.
void set_common_options(CURL* easy, bool follow_redirects,
                        std::chrono::milliseconds connect_timeout);

// Status-line and header parsing shared by the header callbacks: a status line starts a
// new header block; "Name: value" lines are appended to it.
struct HeaderCollector {
    long status = 0;
    Headers headers;
    void feed(const char* data, std::size_t size);
};

// Throws std::runtime_error with the function name when a curl call failed.
void check(CURLcode code, const char* what);
void check(CURLMcode code, const char* what);

}  // namespace norvane::net::detail
