// Text from outside (ids, names, versions, answers of services) made safe to print on a
// terminal or to show in a message: control characters could retitle or clear a terminal,
// move its cursor, or break a message into lines that look like the launcher's own.
#pragma once

#include <string>
#include <string_view>

namespace norvane::config {

// The text with every control character written as an escape: "\n", "\r" and "\t" for line
// feed, carriage return and tab, "\x1b" for the other C0 characters and DEL, "\u009b" for the
// C1 characters (U+0080 to U+009F in UTF-8). Everything else, backslashes and bytes that are
// not UTF-8 included, is kept, so escaping twice changes nothing more.
std::string escape_control_characters(std::string_view text);

}  // namespace norvane::config
