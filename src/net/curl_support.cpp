/*
 * Provides the process's single libcurl function table, either bound to linked symbols or looked
 * up in a shared library opened at run time. It adds helpers that build easy, multi and
 * header-list handles, apply shared transfer options, parse response header lines and turn curl
 * error codes into exceptions. Every helper reaches libcurl through curl(), so the first one to
 * run loads and initialises the library.
 */
#include "net/curl_support.h"

#include <cstdlib>
#include <type_traits>

#include "norvane/build_settings.h"
#include "platform/shared_library.h"

namespace norvane::net::detail {

namespace {

// The library and the table of its functions. Never unloaded: libcurl's own threads (name
// resolution) and our transfers may still be winding down while the process ends.
struct LoadedCurl {
    explicit LoadedCurl(const std::string& file) : library(file) {}
    platform::SharedLibrary library;
    CurlApi api;
};

std::string unavailable(const std::string& reason) {
    std::string message = "HTTP requests are unavailable: ";
    message += reason;
    return message;
}

#ifdef NORVANE_CURL_LINKED
CurlApi linked_curl() {
    CurlApi api;
// Each table pointer gets the address of the linked function of the same name.
#define NORVANE_CURL_LINK(name) api.name = &::curl_##name;
    NORVANE_CURL_FUNCTIONS(NORVANE_CURL_LINK)
#undef NORVANE_CURL_LINK
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw TransportError(unavailable("libcurl could not be set up"));
    return api;
}
#endif

}  // namespace

const CurlApi& load_curl(const std::string& file) {
    std::unique_ptr<LoadedCurl> loaded;
    try {
        loaded = std::make_unique<LoadedCurl>(file);
#define NORVANE_CURL_LOOKUP(name) \
    loaded->api.name =            \
        loaded->library.function<std::remove_pointer_t<decltype(CurlApi::name)>>("curl_" #name);
        NORVANE_CURL_FUNCTIONS(NORVANE_CURL_LOOKUP)
#undef NORVANE_CURL_LOOKUP
    } catch (const platform::SharedLibraryError& e) {
        throw TransportError(unavailable(e.what()));
    }
    // When set-up fails, the throw destroys the LoadedCurl together with its library. On success,
    // release() leaves it undeleted, so the returned reference stays valid for the rest of the
    // process.
    if (loaded->api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw TransportError(unavailable(file + " could not be set up"));
    }
    return loaded.release()->api;
}

const CurlApi& curl() {
#ifdef NORVANE_CURL_LINKED
    // A function-local static is initialised once even with several threads, and if its
    // initialisation throws, the next call tries again.
    static const CurlApi api = linked_curl();
#else
    static const CurlApi& api = load_curl("libcurl.so.4");
#endif
    return api;
}

EasyHandle make_easy() {
    EasyHandle h(curl().easy_init());
    if (!h)
        throw std::runtime_error("curl_easy_init failed");
    return h;
}

MultiHandle make_multi() {
    MultiHandle h(curl().multi_init());
    if (!h)
        throw std::runtime_error("curl_multi_init failed");
    return h;
}

HeaderList to_header_list(const Headers& headers) {
    HeaderList list;
    for (const auto& [name, value] : headers) {
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // curl_slist_append returns the head of the grown list, or null with the old list
        // untouched. Calling release() before reset() keeps the unique_ptr from freeing the list
        // that `grown` now heads.
        curl_slist* grown = curl().slist_append(list.get(), line.c_str());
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
    easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow_redirects ? 1L : 0L);
    easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
    easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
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
    // Every status line, including one after a redirect or an interim answer, empties the
    // collected headers. For example, "HTTP/1.1 200 OK" has its first space at 8, so the three
    // characters from 9 give status 200; a status line with no space gives 0.
    if (line.substr(0, 5) == "HTTP/") {
        headers.clear();
        auto space = line.find(' ');
        status = space == std::string_view::npos
                     ? 0
                     : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        return;
    }
    auto colon = line.find(':');
    // Lines with no colon, such as the blank line ending the block, and lines with an empty name
    // are ignored.
    if (colon == std::string_view::npos || colon == 0)
        return;
    headers.emplace_back(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
}

void check(CURLcode code, const char* what) {
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string(what) + ": " + easy_strerror(code));
    }
}

void check(CURLMcode code, const char* what) {
    if (code != CURLM_OK) {
        throw std::runtime_error(std::string(what) + ": " + curl().multi_strerror(code));
    }
}

}  // namespace norvane::net::detail
