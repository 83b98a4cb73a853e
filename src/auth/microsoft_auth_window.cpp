// The sign-in window's text work: the authorisation address, the interception of the
// redirect, and the result line. No browser here; sign_in_window.cpp is the window.
#include "auth/microsoft_auth_window.h"

#include <cstdio>
#include <exception>

#include "auth/microsoft_auth.h"
#include "net/url.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace norvane::auth::microsoft_auth_window {
namespace {

// The first value of a parameter that has a non-empty value.
std::optional<std::string> first_value(const net::QueryItems& items, std::string_view name) {
    for (const auto& [key, value] : items) {
        if (key == name && !value.empty())
            return value;
    }
    return std::nullopt;
}

// The query part of an address: after the first "?", up to the fragment.
std::string_view query_of(std::string_view url) {
    url = url.substr(0, url.find('#'));
    auto mark = url.find('?');
    return mark == std::string_view::npos ? std::string_view{} : url.substr(mark + 1);
}

}  // namespace

Markers intercept_markers(const config::Endpoints& endpoints) {
    return {"norvaneclient", "oauth20_desktop.srf",
            endpoints.ms_account_login_host + "/oauth20_desktop"};
}

const Markers& INTERCEPT_MARKERS() {
    static const Markers markers = intercept_markers(config::endpoints());
    return markers;
}

std::string get_auth_url(const config::Endpoints& endpoints) {
    return endpoints.ms_identity + "/common/oauth2/v2.0/authorize?" +
           net::build_query({{"client_id", endpoints.ms_client_id},
                             {"response_type", "code"},
                             {"redirect_uri", endpoints.ms_redirect_uri},
                             {"scope", kScope}});
}

bool _should_intercept(std::optional<std::string_view> url, const Markers& markers) {
    if (!url || url->empty())
        return false;
    for (const std::string& marker : markers) {
        if (url->find(marker) != std::string_view::npos)
            return true;
    }
    return false;
}

Extracted _try_extract_code(std::optional<std::string_view> url) {
    if (!url || url->empty())
        return {};
    try {
        net::QueryItems items = net::parse_query(query_of(*url));
        if (auto code = first_value(items, "code"))
            return {std::move(code), std::nullopt};
        if (auto error = first_value(items, "error")) {
            auto description = first_value(items, "error_description");
            return {std::nullopt, description ? std::move(description) : std::move(error)};
        }
    } catch (const std::exception&) {
        // An address that cannot be read carries nothing.
    }
    return {};
}

void write_line(std::string_view line) {
#ifdef _WIN32
    // The bytes go out as they are (UTF-8), with no text-mode translation.
    static const int binary = _setmode(_fileno(stdout), _O_BINARY);
    (void)binary;
#endif
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

AuthWindowHandlers::AuthWindowHandlers(LineSink sink, CloseWindow close_window,
                                       CurrentUrl current_url, Markers markers)
    : sink_(std::move(sink)),
      close_window_(std::move(close_window)),
      current_url_(std::move(current_url)),
      markers_(std::move(markers)) {}

bool AuthWindowHandlers::finish(std::string_view line) {
    if (done_.exchange(true))
        return false;
    sink_(line);
    return true;
}

void AuthWindowHandlers::on_url_changed(std::optional<std::string_view> url) {
    if (done_.load() || !_should_intercept(url, markers_))
        return;
    auto [code, error] = _try_extract_code(url);
    std::string line;
    if (code)
        line = "SUCCESS:" + *code;
    else if (error)
        line = "ERROR:" + *error;
    else
        return;  // the window stays open and the user goes on
    if (finish(line))
        close_window_();
}

void AuthWindowHandlers::on_loaded() {
    if (done_.load())
        return;
    std::optional<std::string> url;
    try {
        url = current_url_();
    } catch (const std::exception&) {
        // No address to examine.
    }
    on_url_changed(url);
}

void AuthWindowHandlers::on_closed() {
    finish(kClosedLine);
}

}  // namespace norvane::auth::microsoft_auth_window
