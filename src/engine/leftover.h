// Is a game still running? After the launched game has ended, the launcher stays hidden
// while any Java process that belongs to a game (one started from the same game folder, or
// any Minecraft) is left: a game that restarted itself, a second instance, a crash reporter.
//
// On Windows the process list is asked twice, first through wmic, then through PowerShell's
// CIM query; both tools start hidden. Other systems do not wait for leftovers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvane::engine {

// Runs a tool to its end and returns its standard output; nothing when the tool cannot be
// started or ends with a non-zero exit status.
using ProbeRunner = std::function<std::optional<std::string>(const std::string& program,
                                                             const std::vector<std::string>& args)>;

// The runner of the real probes: platform::run_capture with the tool's window hidden, no
// input, standard error dropped, no time limit.
std::optional<std::string> run_probe_tool(const std::string& program,
                                          const std::vector<std::string>& args);

// Whether a Java process of a game is running, for the game folder `target_dir` (UTF-8).
// Windows: the two probes through run_probe_tool; other systems: false at once.
bool is_minecraft_running(const std::string& target_dir);

// The two probes with `run` in place of the real tools, on every system:
//   1. wmic process where "name like 'java%'" get processid,commandline: yes when a line
//      contains "java" and also the game folder or "minecraft";
//   2. when the first found nothing or failed, PowerShell's Get-CimInstance query of the
//      java processes' command lines: yes when a line contains the game folder or
//      "minecraft".
// Lines are compared in lower case; output that is not UTF-8 loses those bytes (UTF-16 output
// with a byte-order mark, as wmic writes into pipes, is read as such).
bool is_minecraft_running(const std::string& target_dir, const ProbeRunner& run);

}  // namespace norvane::engine
