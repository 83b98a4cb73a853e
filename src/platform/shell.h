// Handing things over to the desktop: a folder to the file manager, a web page to the
// default browser. Both return once the request is handed over; nothing waits for the
// file manager or the browser.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace norvane::platform {

class ShellError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Shows the folder in the system's file manager. Throws ShellError, with the system's own
// error text, when the folder does not exist or the file manager cannot be reached.
void open_folder(const std::string& path);

// Opens the page in the user's default browser. Only http and https addresses are web pages:
// anything else is refused with ShellError, as is a failure to reach the browser.
void open_url(const std::string& url);

// Whether the text is an http or https address (the scheme compared without regard to case).
bool is_web_address(std::string_view url);

}  // namespace norvane::platform
