// Internal to the net module: owning wrappers of libcurl handles and the settings every
// transfer of ours shares.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "net/http.h"

namespace norvane::net::detail {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init, done once per process before the first handle.
void ensure_curl_ready();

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
