// The system-independent half of the process layer: output collection, lines, capture,
// and the Windows command-line quoting (plain text work, so it is tested everywhere).
#include "platform/process.h"

namespace norvane::platform {

Captured Process::communicate(std::optional<Clock::duration> timeout) {
    std::optional<Clock::time_point> deadline;
    if (timeout)
        deadline = Clock::now() + *timeout;
    Captured captured;
    while (std::optional<OutputChunk> chunk = read(deadline)) {
        (chunk->stream == Stream::out ? captured.out : captured.err) += chunk->bytes;
    }
    if (!deadline) {
        captured.exit_code = wait();
        return captured;
    }
    Clock::duration left = std::max(Clock::duration::zero(), *deadline - Clock::now());
    std::optional<int> code = wait_for(left);
    if (!code)
        throw ProcessTimeout("The program did not end within its time limit");
    captured.exit_code = *code;
    return captured;
}

Captured run_capture(const std::string& program, const std::vector<std::string>& args,
                     ProcessOptions options) {
    options.std_out = Output::pipe;
    Process process = Process::start(program, args, options);
    return process.communicate();
}

LineReader::LineReader(Process& process, Stream stream) : process_(process), stream_(stream) {}

std::optional<std::string> LineReader::next(std::optional<Process::Clock::time_point> deadline) {
    for (;;) {
        if (size_t end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (ended_) {
            if (buffer_.empty())
                return std::nullopt;
            return std::exchange(buffer_, {});
        }
        std::optional<OutputChunk> chunk = process_.read(deadline);
        if (!chunk) {
            ended_ = true;
        } else if (chunk->stream == stream_) {
            if (chunk->bytes.empty())
                ended_ = true;
            buffer_ += chunk->bytes;
        }
    }
}

namespace {

// One argument as the C runtime's command-line parser reads it back: quoted when it is
// empty or holds white space or a quote; inside quotes, a quote is escaped with a backslash
// and the backslashes before a quote (or before the closing quote) are doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::wstring windows_command_line(const std::wstring& program,
                                  const std::vector<std::wstring>& args) {
    std::wstring line;
    // The program name is read by other rules (no backslash escapes); a file name never
    // holds a quote, so plain quoting serves.
    line += L'"';
    line += program;
    line += L'"';
    for (const std::wstring& arg : args) {
        line += L' ';
        append_quoted(line, arg);
    }
    return line;
}

}  // namespace norvane::platform
