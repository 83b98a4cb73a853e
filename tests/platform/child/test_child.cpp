// A small program that the process-layer tests start. Its arguments are commands, run in
// order:
//   out <text>     writes text to standard output (as given, no line end added)
//   err <text>     writes text to standard error
//   args <a>...    writes the remaining arguments as a JSON array on one line, then ends
//   exit <n>       ends with exit code n
//   flood <kib>    writes kib KiB to standard output and to standard error, alternating
//   cwd            writes its working folder
//   env <name>     writes the variable's value, or "<unset>"
//   stdin          reads standard input to its end and writes the number of bytes read
//   console        Windows: writes "window=W console=C hidden=H" (1/0 each: a console
//                  window, any console, start-up info asking for a hidden window);
//                  elsewhere "posix"
//   hang           blocks until it is killed
//   in-place <program> <a>...
//                  runs the program with the remaining arguments in its place
//                  (platform::run_in_place), then ends
// Output is unbuffered and binary, so the parent sees exactly the bytes written.
//
// A copy under a name that does not begin with "norvane" (wmic.exe, java, ...) plays that
// tool instead, for tests of code
// that starts fixed commands: it appends three lines to "<name>.seen" beside itself (its
// command line as received: on Windows the raw one, elsewhere the arguments joined by spaces;
// its console state as the command "console" writes it; its working folder), writes the
// contents of "<name>.reply" to standard output when that file exists, and ends with the
// exit code in "<name>.exit" (0 when there is none).
#include <nlohmann/json.hpp>

#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

void write(FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

#ifdef _WIN32
std::string narrow(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
    text.pop_back();  // the terminating zero
    return text;
}

std::string console_state() {
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    bool hidden = (startup.dwFlags & STARTF_USESHOWWINDOW) && startup.wShowWindow == SW_HIDE;
    return "window=" + std::to_string(GetConsoleWindow() != nullptr) +
           " console=" + std::to_string(GetConsoleCP() != 0) + " hidden=" + std::to_string(hidden);
}

void hang() {
    Sleep(INFINITE);
}
#else
std::string console_state() {
    return "posix";
}

void hang() {
    for (;;)
        pause();
}
#endif

namespace fs = std::filesystem;

std::string path_text(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `self`: this program's file; `command_line`: as received.
int play_tool(const fs::path& self, const std::string& command_line) {
    const fs::path base = self.parent_path() / self.stem();
    std::ofstream(fs::path(base).concat(".seen"), std::ios::binary | std::ios::app)
        << command_line << "\n"
        << console_state() << "\n"
        << path_text(fs::current_path()) << "\n";
    if (std::optional<std::string> reply = read_file(fs::path(base).concat(".reply")))
        write(stdout, *reply);
    std::optional<std::string> code = read_file(fs::path(base).concat(".exit"));
    return code ? std::stoi(*code) : 0;
}

bool is_tool_copy(const fs::path& self) {
    return !self.stem().string().starts_with("norvane");
}

std::string read_all_input() {
    std::string data;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        data.append(buffer, n);
    return data;
}

int run(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& command = args[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                write(stderr, "test_child: " + command + " needs a value\n");
                std::exit(90);
            }
            return args[++i];
        };
        if (command == "out") {
            write(stdout, next());
        } else if (command == "err") {
            write(stderr, next());
        } else if (command == "args") {
            write(stdout,
                  nlohmann::json(std::vector(args.begin() + i + 1, args.end())).dump() + "\n");
            return 0;
        } else if (command == "exit") {
            return std::stoi(next());
        } else if (command == "flood") {
            int kib = std::stoi(next());
            std::string block(1024, 'x');
            for (int k = 0; k < kib; ++k) {
                write(stdout, block);
                write(stderr, block);
            }
        } else if (command == "cwd") {
            std::u8string path = std::filesystem::current_path().u8string();
            write(stdout, std::string(path.begin(), path.end()));
        } else if (command == "env") {
            const char* value = std::getenv(next().c_str());
            write(stdout, value ? value : "<unset>");
        } else if (command == "stdin") {
            write(stdout, std::to_string(read_all_input().size()));
        } else if (command == "console") {
            write(stdout, console_state());
        } else if (command == "hang") {
            hang();
        } else if (command == "in-place") {
            const std::string program = next();
            norvane::platform::run_in_place(program, std::vector(args.begin() + i + 1, args.end()));
        } else {
            write(stderr, "test_child: unknown command " + command + "\n");
            return 91;
        }
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    if (is_tool_copy(self))
        return play_tool(self, narrow(GetCommandLineW()));
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(narrow(argv[i]));
    return run(args);
}
#else
int main(int argc, char** argv) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    if (is_tool_copy(self)) {
        std::string command_line = argv[0];
        for (int i = 1; i < argc; ++i)
            command_line += std::string(" ") + argv[i];
        return play_tool(self, command_line);
    }
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
