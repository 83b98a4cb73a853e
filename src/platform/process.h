// Child processes: start a program with arguments, read what it prints, wait for it, end it.
//
// The same contract on every system: the program is a path (relative paths are taken from
// the caller's working folder) or a bare name looked up on the PATH search path; each
// argument reaches the child exactly as given (on Windows the command line is quoted so that
// no argument splits or merges); the environment is inherited. Output pipes are read through
// read(), LineReader or communicate(), which always drain both pipes together, so a child
// that writes much to one of them never stalls on the other.
//
// A Process belongs to one thread at a time. Destroying it neither waits for nor ends the
// child: the child goes on alone.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvane::platform {

// A program could not be started, or its pipes could not be read. The message carries the
// system's own error text.
class ProcessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Nothing exists at the program's path, or a bare name is not found on the search path.
class ProgramNotFound : public ProcessError {
  public:
    ProgramNotFound(std::string program, const std::string& message)
        : ProcessError(message), program_(std::move(program)) {}
    // The program as the caller named it.
    const std::string& program() const { return program_; }

  private:
    std::string program_;
};

// A time limit passed before the child's output ended (read, communicate). The child is
// still running; the caller decides whether to kill it.
class ProcessTimeout : public ProcessError {
  public:
    using ProcessError::ProcessError;
};

enum class Output {
    inherit,  // the caller's standard output
    pipe,     // a pipe read by the caller
    null,     // the null device
};

enum class ErrorOutput {
    inherit,
    pipe,
    null,
    to_output,  // into the same destination as standard output (one stream, in order)
};

enum class Input {
    inherit,
    null,
};

struct ProcessOptions {
    std::string working_dir;  // UTF-8; empty: the caller's working folder
    Output std_out = Output::inherit;
    ErrorOutput std_err = ErrorOutput::inherit;
    Input std_in = Input::inherit;
    // Windows only, ignored elsewhere: the creation flag CREATE_NO_WINDOW (a console program
    // runs without a console window) ...
    bool no_window = false;
    // ... and start-up information with STARTF_USESHOWWINDOW and the show-window value 0
    // (SW_HIDE), so the program's first window starts hidden.
    bool hidden = false;
};

enum class Stream { out, err };

// A piece of a child's output. Empty bytes: that stream has ended.
struct OutputChunk {
    Stream stream;
    std::string bytes;
};

struct Captured {
    std::string out;  // standard output, when it was a pipe
    std::string err;  // standard error, when it was a pipe
    int exit_code = 0;
};

class Process {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts `program` with `args` (not including the program itself). Throws ProgramNotFound
    // when the program does not exist, ProcessError for every other failure to start it.
    static Process start(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();

    // The system's process id.
    long pid() const;

    // Waits for the next output from whichever pipe has some. Returns nothing when every
    // pipe has ended (at once when none was asked for). Throws ProcessTimeout when the
    // deadline passes first, ProcessError when a pipe cannot be read.
    std::optional<OutputChunk> read(std::optional<Clock::time_point> deadline = std::nullopt);

    // Reads both pipes to their end, then waits for the child to exit, all within `timeout`
    // when one is given (ProcessTimeout otherwise; the child keeps running).
    Captured communicate(std::optional<Clock::duration> timeout = std::nullopt);

    // Waits for the child to exit and returns its exit code: the program's exit status;
    // on POSIX systems the negated signal number when a signal ended it; on Windows the
    // 32-bit exit code as a signed number. Later calls return the same code.
    int wait();
    // The same with a time limit: nothing when the child is still running after `timeout`.
    std::optional<int> wait_for(Clock::duration timeout);

    // Ends the child at once (SIGKILL; TerminateProcess with exit code 1). Does nothing when
    // it has already ended. Does not wait: wait() collects the exit code.
    void kill();

    struct Impl;

  private:
    explicit Process(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Runs `program` with `args` in this process's place, with the same standard streams and
// environment, and never returns: on POSIX systems the process image is replaced (the
// process id stays); on Windows the program runs as a child and this process ends with its
// exit code, and a child that outlives this process (which was killed) is ended with it,
// together with everything the child started. Throws ProgramNotFound / ProcessError when the
// program cannot be started.
[[noreturn]] void run_in_place(const std::string& program, const std::vector<std::string>& args);

// Runs a program to its end and returns its standard output (standard output is always a
// pipe; the other options apply as given) and exit code. Throws as Process::start does.
Captured run_capture(const std::string& program, const std::vector<std::string>& args,
                     ProcessOptions options = {});

// The lines of one output stream of a process. A line is everything up to the next line
// feed, which is not part of it (a carriage return before it is kept); the last piece of the
// stream is a line too when it is not empty. Output of the process's other stream, when that
// is a pipe too, is read and dropped.
class LineReader {
  public:
    explicit LineReader(Process& process, Stream stream = Stream::out);

    // The next line, or nothing at the end of the stream. Throws as Process::read does.
    std::optional<std::string> next(
        std::optional<Process::Clock::time_point> deadline = std::nullopt);

  private:
    Process& process_;
    Stream stream_;
    std::string buffer_;
    bool ended_ = false;
};

// The id of the running process.
long current_process_id();

// Programs this process starts from now on do not get its standard streams. A program whose
// output another one reads to its end calls this before it starts others (a browser, or the
// desktop process wine starts for the first window), which would otherwise keep the reader
// waiting for as long as they run. Nothing to do on POSIX systems, where the programs this
// one starts through the platform layer never get them.
void keep_standard_streams_private();

// Ends this process at once with the exit code, after flushing the C streams: no static
// destructor and no library clean-up runs (other threads may be in the middle of their work,
// and on Windows a library's clean-up can wait forever for a lock such a thread held).
[[noreturn]] void end_process_now(int code);

// Whether a process with this id is running now (on POSIX systems also one of another user).
bool process_running(long pid);

// The command line CreateProcessW receives for a program and its arguments: each one quoted
// where needed so that the C runtime's parsing gives back exactly the same list.
std::wstring windows_command_line(const std::wstring& program,
                                  const std::vector<std::wstring>& args);

}  // namespace norvane::platform
