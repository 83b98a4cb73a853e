/*
 * Answers whether a game's Java process is still running by running process-listing tools and
 * searching their output, lower-cased line by line, for the game folder or "minecraft". A tool
 * that fails yields no output and so finds nothing; the second probe then runs, and two failures
 * answer false.
 */
#include "engine/leftover.h"

#include <algorithm>

#include "engine/text.h"
#include "platform/process.h"

namespace norvane::engine {
namespace {

// The tool's output as lower-case lines.
std::vector<std::string> lower_lines(const std::string& output) {
    // Output that begins with the bytes FF FE is read as UTF-16LE with a byte-order mark; anything
    // else keeps only its valid UTF-8.
    bool utf16 = output.size() >= 2 && static_cast<unsigned char>(output[0]) == 0xFF &&
                 static_cast<unsigned char>(output[1]) == 0xFE;
    std::string text = utf16 ? utf16le_to_utf8(output) : drop_invalid_utf8(output);
    std::vector<std::string> lines = split_lines(text);
    for (std::string& line : lines)
        line = lower_text(line);
    return lines;
}

bool any_line(const std::optional<std::string>& output,
              const std::function<bool(const std::string&)>& matches) {
    if (!output)
        return false;
    std::vector<std::string> lines = lower_lines(*output);
    return std::any_of(lines.begin(), lines.end(), matches);
}

}  // namespace

std::optional<std::string> run_probe_tool(const std::string& program,
                                          const std::vector<std::string>& args) {
    platform::ProcessOptions options;
    options.std_err = platform::ErrorOutput::null;
    // wmic waits for its input to end when it is a pipe or a console it does not own.
    options.std_in = platform::Input::null;
    options.hidden = true;
    try {
        platform::Captured captured = platform::run_capture(program, args, options);
        // A non-zero exit counts like a tool that could not start, so its output is never
        // searched.
        if (captured.exit_code != 0)
            return std::nullopt;
        return std::move(captured.out);
    } catch (const std::exception&) {  // not started, or its output could not be read
        return std::nullopt;
    }
}

bool is_minecraft_running(const std::string& target_dir, const ProbeRunner& run) {
    const std::string folder = lower_text(target_dir);
    // The folder is lowered like the lines, so the match ignores case on both sides.
    auto names_a_game = [&](const std::string& line) {
        return line.find(folder) != std::string::npos ||
               line.find("minecraft") != std::string::npos;
    };
    std::optional<std::string> wmic =
        run("wmic", {"process", "where", "name like 'java%'", "get", "processid,commandline"});
    // The wmic line must also contain "java"; the PowerShell query below already selects java
    // processes, so its lines need only the folder or "minecraft".
    if (any_line(wmic, [&](const std::string& line) {
            return line.find("java") != std::string::npos && names_a_game(line);
        }))
        return true;
    std::optional<std::string> powershell =
        run("powershell", {"-NoProfile", "-Command",
                           "Get-CimInstance Win32_Process -Filter \"Name like 'java%'\" | "
                           "Select-Object -ExpandProperty CommandLine"});
    return any_line(powershell, names_a_game);
}

bool is_minecraft_running(const std::string& target_dir) {
#ifdef _WIN32
    return is_minecraft_running(target_dir, run_probe_tool);
#else
    (void)target_dir;
    return false;
#endif
}

}  // namespace norvane::engine
