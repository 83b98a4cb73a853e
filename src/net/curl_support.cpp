#include "net/curl_support.h"

#include <cstdlib>
#include <mutex>

#include "norvane/build_settings.h"

namespace norvane::net::detail {

void ensure_curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl could not be initialised");
        }
    });
}

EasyHandle make_easy() {
    ensure_curl_ready();
    EasyHandle h(curl_easy_init());
    if (!h)
        throw std::runtime_error("curl_easy_init failed");
    return h;
}

MultiHandle make_multi() {
    ensure_curl_ready();
    MultiHandle h(curl_multi_init());
    if (!h)
        throw std::runtime_error("curl_multi_init failed");
    return h;
}

HeaderList to_header_list(const Headers& headers) {
    HeaderList list;
    for (const auto& [name, value] : headers) {
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown)
            throw std::runtime_error("curl_slist_append failed");
        list.release();
        list.reset(grown);
    }
    return list;
}

void set_common_options(CURL* easy, bool follow_redirects,
                        std::chrono::milliseconds connect_timeout) {
    static const std::string user_agent =
        std::string("NorvaneClient/") + norvane::build_settings::kVersion;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

namespace {
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}
}  // namespace

void HeaderCollector::feed(const char* data, std::size_t size) {
    std::string_view line = trim(std::string_view(data, size));
    if (line.substr(0, 5) == "HTTP/") {
        headers.clear();
        auto space = line.find(' ');
        status = space == std::string_view::npos
                     ? 0
                     : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return;
    headers.emplace_back(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
}

void check(CURLcode code, const char* what) {
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string(what) + ": " + curl_easy_strerror(code));
    }
}

void check(CURLMcode code, const char* what) {
    if (code != CURLM_OK) {
        throw std::runtime_error(std::string(what) + ": " + curl_multi_strerror(code));
    }
}

}  // namespace norvane::net::detail
