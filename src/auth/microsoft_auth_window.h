// The sign-in window process: the mode the program runs in when started with --auth-window.
//
// It shows the Microsoft sign-in page in an embedded browser window, watches every address the
// browser visits, and reports the outcome as one line on standard output, which is the whole
// interface to the launcher that started it (run_auth_window in microsoft_auth.h):
//
//   "SUCCESS:{code}"   the browser was sent to the redirect URI with an authorisation code
//   "ERROR:{error}"    ... with an error (its error_description, else its error)
//   "ERROR:Login window was closed before authentication completed."
//                      the window closed before either of those
//
// At most one line is written, UTF-8, followed by a line break and a flush. The code appears
// nowhere else: nothing of this mode logs or prints.
//
// Everything but main() is plain text work without the browser and lives in norvane_auth;
// main() is the thin Qt WebEngine window over it (norvane_auth_window).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/endpoints.h"

namespace norvane::auth::microsoft_auth_window {

// The line written when the window closed without a result.
inline constexpr std::string_view kClosedLine =
    "ERROR:Login window was closed before authentication completed.";

// The fragments that mark an address worth examining, in this order: the last path segment
// of the redirect URI ("norvaneclient"), "oauth20_desktop.srf", and the Microsoft account
// login host followed by "/oauth20_desktop".
using Markers = std::array<std::string, 3>;
Markers intercept_markers(const config::Endpoints& endpoints);
// The markers of the process's endpoints table.
const Markers& INTERCEPT_MARKERS();

// The authorisation address: {ms_identity}/common/oauth2/v2.0/authorize?client_id=...
// &response_type=code&redirect_uri=...&scope=..., form-encoded.
std::string get_auth_url(const config::Endpoints& endpoints = config::endpoints());

// True when the address holds one of the markers (compared case-sensitively); false for an
// empty or absent address.
bool _should_intercept(std::optional<std::string_view> url,
                       const Markers& markers = INTERCEPT_MARKERS());

// What an intercepted address carries: the authorisation code, else the error text (the
// error_description when there is one, else the error), each decoded as a form query from
// the address's query part. Empty values count as absent; an empty, absent or unreadable
// address gives neither.
using Extracted = std::pair<std::optional<std::string>, std::optional<std::string>>;
Extracted _try_extract_code(std::optional<std::string_view> url);

// Writes one protocol line and its line break to standard output, then flushes.
void write_line(std::string_view line);

// The window's event handlers, without the window. The browser may call them from threads
// of its own, even at the same time: one atomic flag lets a single result line out, and the
// window is asked to close once, after that line.
class AuthWindowHandlers {
  public:
    using LineSink = std::function<void(std::string_view line)>;
    using CloseWindow = std::function<void()>;
    // The window's current address; nothing when it cannot be told.
    using CurrentUrl = std::function<std::optional<std::string>()>;

    AuthWindowHandlers(LineSink sink, CloseWindow close_window, CurrentUrl current_url,
                       Markers markers = INTERCEPT_MARKERS());

    // The browser's address changed.
    void on_url_changed(std::optional<std::string_view> url);
    // A page finished loading: examines the window's current address.
    void on_loaded();
    // The window's event loop has ended: writes the closed line unless a result was written.
    void on_closed();

    // Whether a line has been written.
    bool done() const { return done_.load(); }

  private:
    // Sets the flag and writes the line when no line was written before; true when it did.
    bool finish(std::string_view line);

    LineSink sink_;
    CloseWindow close_window_;
    CurrentUrl current_url_;
    Markers markers_;
    std::atomic<bool> done_{false};
};

// Runs the sign-in window mode and returns the process's exit status: shows the window, runs
// its event loop until it closes, and writes the result line. Without a configured client id
// it shows nothing and writes "ERROR:" with the sign-in-unavailable message.
int main(int& argc, char** argv);

}  // namespace norvane::auth::microsoft_auth_window
