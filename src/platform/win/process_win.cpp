// Child processes on Windows: CreateProcessW with an explicit application path, a quoted
// command line and exactly the three standard handles inherited; output pipes are named
// pipes read with overlapped I/O, so one thread waits on both pipes (and a time limit) at once.
#include <windows.h>

#include <cstdio>

#include <algorithm>
#include <array>
#include <random>
#include <utility>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/win/error_text.h"
#include "platform/win/utf16.h"

namespace norvane::platform {
namespace {

// Passes the program name as the insert, so a system message with a "%1" placeholder names the
// program instead of showing the placeholder.
std::string system_text(DWORD error, const std::string& program = {}) {
    return win::error_text(error, program);
}

// A kernel handle, closed with its owner.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    // Moving leaves the source null, so exactly one Handle closes a given kernel handle.
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    // Closes what this Handle held before taking over the other's; a self-move is skipped because
    // reset would close the very handle about to be kept.
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }
    // Null and INVALID_HANDLE_VALUE both count as empty, because some Windows calls report failure
    // with one and some with the other; neither is ever passed to CloseHandle.
    void reset() {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = nullptr;
    }
    HANDLE get() const { return handle_; }
    // Applies the same rule as reset, so `if (!h)` works after CreateFileW and CreateNamedPipeW,
    // which fail with INVALID_HANDLE_VALUE, and after CreateEventW, which fails with null.
    explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_ = nullptr;
};

// Any entry counts, folders included; only used for the name exactly as the caller wrote it.
bool file_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Folders are rejected, so a PATH folder holding a directory named like the program is passed
// over.
bool is_file(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns the lower-cased extension with its dot, or empty when the last dot sits in a folder
// part: "Run.EXE" gives ".exe", while "C:\\tools.d\\run" gives empty because the dot comes before
// the last separator.
std::wstring extension_of(const std::wstring& path) {
    size_t name = path.find_last_of(L"\\/:");
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (name != std::wstring::npos && dot < name))
        return {};
    std::wstring extension = path.substr(dot);
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(towlower(c));
    return extension;
}

std::wstring full_path(const std::wstring& path) {
    // The first call reports the size including the terminator. On success the second call returns
    // the length without it, so that length is below size and the string is trimmed to it. A
    // failure, or a result that no longer fits, empties the string, and then the input path comes
    // back unchanged.
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    return full.empty() ? path : full;
}

// The file to run: a path is taken from the caller's working folder (".exe" added when it
// has no extension and the plain name does not exist); a bare name is looked up in the PATH
// folders, with ".exe" added when it has no extension. The working folder is not searched.
std::wstring resolve_program(const std::string& program) {
    std::wstring name = win::widen(program);
    // Any slash, backslash or drive colon makes the name a path, as in "bin\\tool" or "C:tool";
    // only a bare name such as "git" goes to the PATH search.
    if (name.find_first_of(L"\\/:") != std::wstring::npos) {
        std::wstring path = full_path(name);
        if (file_exists(path))
            return path;
        // ".exe" is tried only when there is no extension, so a missing "tool.py" is never turned
        // into "tool.py.exe".
        if (extension_of(path).empty() && is_file(path + L".exe"))
            return path + L".exe";
        throw ProgramNotFound(program, "Cannot start '" + program +
                                           "': " + system_text(ERROR_FILE_NOT_FOUND, program));
    }
    if (!name.empty()) {
        // A bare name without an extension is looked for only with ".exe" added: "git" matches
        // "git.exe" and never a file named plain "git".
        std::wstring file = extension_of(name).empty() ? name + L".exe" : name;
        std::wstring search = win::widen(get_env("PATH").value_or(""));
        size_t begin = 0;
        // The `<=` lets a trailing empty entry be visited. Entries are tried in PATH order, and
        // the first folder that holds a file of that name wins.
        while (begin <= search.size()) {
            size_t end = search.find(L';', begin);
            // With no ';' left, npos as the count takes the rest of the string.
            std::wstring dir = search.substr(begin, end == std::wstring::npos ? end : end - begin);
            // Only quotes wrapping the whole entry are removed, as in a quoted "C:\\Program
            // Files\\x"; quotes anywhere else stay in the entry.
            if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
                dir = dir.substr(1, dir.size() - 2);
            // Empty entries, for example from ";;", are skipped rather than being treated as the
            // working folder.
            if (!dir.empty()) {
                std::wstring candidate = dir;
                if (candidate.back() != L'\\' && candidate.back() != L'/')
                    candidate += L'\\';
                candidate += file;
                if (is_file(candidate))
                    return full_path(candidate);
            }
            if (end == std::wstring::npos)
                break;
            begin = end + 1;
        }
    }
    // An empty program name also ends up here.
    throw ProgramNotFound(program,
                          "Cannot start '" + program + "': not found on the search path (PATH)");
}

SECURITY_ATTRIBUTES inheritable() {
    // bInheritHandle TRUE makes a handle eligible for inheritance, but a child receives only the
    // handles named in its InheritList.
    return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

Handle open_null(DWORD access) {
    SECURITY_ATTRIBUTES attributes = inheritable();
    Handle null(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                            OPEN_EXISTING, 0, nullptr));
    if (!null)
        throw ProcessError("Cannot open the null device: " + system_text(GetLastError()));
    return null;
}

// An inheritable duplicate of one of our standard handles, or none when we have none (a
// program without console has no standard handles).
Handle inheritable_copy(DWORD which) {
    // DuplicateHandle with TRUE makes a separate inheritable copy and leaves the inherit flag of
    // our own standard handle untouched. An empty result turns into a null standard handle for the
    // child.
    HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (!handle || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    return Handle(copy);
}

struct PipeEnds {
    Handle read_end;   // ours: overlapped, not inherited
    Handle write_end;  // the child's: inheritable
};

// A one-way pipe whose reading end supports overlapped I/O (an anonymous pipe does not).
// Its name is random; creating it as the first instance of that name guarantees that no
// other process holds the other end.
PipeEnds make_pipe() {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        // Two random draws are combined into the 64-bit tag, and our process id also goes into the
        // name.
        unsigned long long tag = (static_cast<unsigned long long>(random()) << 32) ^ random();
        wchar_t name[96];
        swprintf(name, 96, L"\\\\.\\pipe\\norvane-process-%lu-%016llx", GetCurrentProcessId(), tag);
        // The pipe is inbound only, allows one instance, has a 64 KiB input buffer and refuses
        // remote clients.
        Handle server(CreateNamedPipeW(
            name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            65536, 0, nullptr));
        if (!server) {
            DWORD error = GetLastError();
            // A taken name fails with ERROR_ACCESS_DENIED or ERROR_PIPE_BUSY and is retried with a
            // fresh tag while attempt is below 8, so at most nine tries are made; any other error
            // throws at once.
            if ((error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) && attempt < 8)
                continue;
            throw ProcessError("Cannot create a pipe: " + system_text(error));
        }
        SECURITY_ATTRIBUTES attributes = inheritable();
        // Connects to the instance just created, with share mode 0 and the inheritable attributes,
        // giving the write end that the child will hold.
        Handle client(CreateFileW(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &attributes,
                                  OPEN_EXISTING, 0, nullptr));
        if (!client)
            throw ProcessError("Cannot create a pipe: " + system_text(GetLastError()));
        return {std::move(server), std::move(client)};
    }
}

// The attribute list that restricts inheritance to the given handles, so a child never
// receives another child's pipe ends (which would keep that pipe open after its child ended).
class InheritList {
  public:
    // handles_ is kept as a member because the attribute list refers to the handle array rather
    // than copying it, so the array must live as long as the list.
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        // This first call only reports the size the list needs; the second call builds the list
        // inside storage_.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            throw ProcessError("Cannot start a program: " + system_text(GetLastError()));
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            throw ProcessError("Cannot start a program: " + system_text(GetLastError()));
        }
    }
    // Not copyable: list_ points into storage_ and the list points into handles_, and a copy would
    // keep pointing at the original's memory.
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        if (list_)
            DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// No deadline gives INFINITE and a passed deadline gives 0, which polls. Otherwise the time left
// is rounded up, so 2.3 ms becomes 3 and the wait never ends before the deadline. It is capped
// below INFINITE so a far deadline never turns into an endless wait.
DWORD milliseconds_until(std::optional<Process::Clock::time_point> deadline) {
    if (!deadline)
        return INFINITE;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Process::Clock::now());
    if (left.count() <= 0)
        return 0;
    return static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
}

// The reading end of one output pipe with its outstanding overlapped read.
struct PipeReader {
    Handle pipe;
    // Manual-reset and initially unsignalled; arm resets it before each read so a stale signal
    // cannot be taken as a new completion.
    Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped{};
    std::vector<char> buffer = std::vector<char>(65536);
    // While pending is true, a ReadFile is outstanding and still writes into buffer and
    // overlapped. Both must therefore stay in place, which is why readers are not copyable and are
    // held through unique_ptr.
    bool pending = false;

    explicit PipeReader(Handle read_end) : pipe(std::move(read_end)) {
        if (!event)
            throw ProcessError("Cannot read the program's output: " + system_text(GetLastError()));
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() {
        // An outstanding read is cancelled and then waited for (bWait TRUE) before buffer and
        // overlapped are freed underneath it.
        if (pending) {
            DWORD ignored = 0;
            CancelIoEx(pipe.get(), &overlapped);
            GetOverlappedResult(pipe.get(), &overlapped, &ignored, TRUE);
        }
    }

    // Starts a read unless one is outstanding. False when the pipe has ended.
    bool arm() {
        // A read armed on an earlier call that the wait did not pick keeps its place; no second
        // read is started over it.
        if (pending)
            return true;
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event.get();
        ResetEvent(event.get());
        // A read that completes at once is still treated as pending: its event is signalled, and
        // collect takes its bytes the same way as for a late one.
        if (ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                     &overlapped) ||
            GetLastError() == ERROR_IO_PENDING) {
            pending = true;
            return true;
        }
        DWORD error = GetLastError();
        // ERROR_BROKEN_PIPE means every write end has closed, which is the normal end of the
        // stream.
        if (error == ERROR_BROKEN_PIPE)
            return false;
        throw ProcessError("Cannot read the program's output: " + system_text(error));
    }

    // The result of the completed read: bytes, or nothing when the pipe has ended.
    std::optional<std::string> collect() {
        DWORD count = 0;
        // bWait FALSE is enough because collect is only called after this reader's event was
        // signalled.
        BOOL done = GetOverlappedResult(pipe.get(), &overlapped, &count, FALSE);
        pending = false;
        // The count may be zero; read() skips such chunks and waits again.
        if (done)
            return std::string(buffer.data(), count);
        DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE)
            return std::nullopt;
        throw ProcessError("Cannot read the program's output: " + system_text(error));
    }
};

}  // namespace

// exit_code is filled once and then reused by wait, wait_for and kill. A pipes slot is null when
// that stream is not piped or has ended. next_first selects which stream is armed and waited on
// first on the next read call.
struct Process::Impl {
    Handle process;
    DWORD pid = 0;
    std::optional<int> exit_code;
    std::array<std::unique_ptr<PipeReader>, 2> pipes;  // indexed by Stream
    size_t next_first = 0;

    void collect_exit_code() {
        DWORD code = 0;
        if (!GetExitCodeProcess(process.get(), &code))
            throw ProcessError("Cannot read the program's exit code: " +
                               system_text(GetLastError()));
        // The DWORD is cast straight to int, so codes above INT_MAX come back negative.
        exit_code = static_cast<int>(code);
    }
};

namespace {

// A job object that ends every process in it when its last handle closes. Its handle is not
// inheritable, so a holder that ends, however it ends, takes the job's processes with it.
Handle kill_on_close_job() {
    // Unnamed and created with default security attributes, so its handle is not inheritable.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job)
        throw ProcessError("Cannot start a program: " + system_text(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
        throw ProcessError("Cannot start a program: " + system_text(GetLastError()));
    }
    return job;
}

// Starts the program, inside `job` when one is given: it starts suspended and runs only once
// it is in the job, so nothing it starts can escape it.
std::unique_ptr<Process::Impl> create_process(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const ProcessOptions& options, HANDLE job) {
    // Throws ProgramNotFound before any handle or pipe has been opened.
    std::wstring path = resolve_program(program);
    std::wstring extension = extension_of(path);
    if (extension == L".bat" || extension == L".cmd") {
        // cmd.exe would read the arguments by its own rules, where no quoting keeps
        // characters such as & or % inert.
        throw ProcessError("Cannot start '" + program + "': batch files are not started directly");
    }
    std::vector<std::wstring> wide_args;
    for (const std::string& arg : args)
        wide_args.push_back(win::widen(arg));
    // The command line is built from the program as the caller wrote it, not from the resolved
    // path, which is passed separately and decides what actually runs.
    std::wstring command_line = windows_command_line(win::widen(program), wide_args);

    // Any input setting other than null inherits our standard input.
    Handle child_in = options.std_in == Input::null ? open_null(GENERIC_READ)
                                                    : inheritable_copy(STD_INPUT_HANDLE);
    PipeEnds out_pipe, err_pipe;
    Handle child_out, child_err;
    switch (options.std_out) {
        case Output::pipe:
            out_pipe = make_pipe();
            break;
        case Output::null:
            child_out = open_null(GENERIC_WRITE);
            break;
        case Output::inherit:
            child_out = inheritable_copy(STD_OUTPUT_HANDLE);
            break;
    }
    // Holds the pipe's write end when output is piped, otherwise the null device or our copied
    // stdout, which is null when we have none.
    HANDLE out = out_pipe.write_end ? out_pipe.write_end.get() : child_out.get();
    HANDLE err = nullptr;
    switch (options.std_err) {
        case ErrorOutput::pipe:
            err_pipe = make_pipe();
            err = err_pipe.write_end.get();
            break;
        case ErrorOutput::null:
            child_err = open_null(GENERIC_WRITE);
            err = child_err.get();
            break;
        case ErrorOutput::inherit:
            child_err = inheritable_copy(STD_ERROR_HANDLE);
            err = child_err.get();
            break;
        case ErrorOutput::to_output:
            // Error output shares the output handle; the duplicate is dropped from the inherit
            // list below.
            err = out;
            break;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    DWORD flags = 0;
    if (options.hidden) {
        startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
    }
    if (options.no_window)
        flags |= CREATE_NO_WINDOW;
    if (job)
        flags |= CREATE_SUSPENDED;

    // Null handles are dropped and repeats are removed (to_output makes err equal out), so each
    // handle appears in the list once.
    std::vector<HANDLE> inherited;
    for (HANDLE handle : {child_in.get(), out, err}) {
        if (handle && std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
            inherited.push_back(handle);
    }
    std::optional<InheritList> inherit_list;
    // With no standard handles at all, bInheritHandles is FALSE and no STARTF_USESTDHANDLES is
    // set.
    if (!inherited.empty()) {
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = child_in.get();
        startup.StartupInfo.hStdOutput = out;
        startup.StartupInfo.hStdError = err;
        // inherit_list outlives the CreateProcessW call that reads it, and its size limits
        // inheritance to these handles only.
        inherit_list.emplace(inherited);
        startup.lpAttributeList = inherit_list->get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    std::wstring working_dir = win::widen(options.working_dir);

    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr,
                        inherited.empty() ? FALSE : TRUE, flags, nullptr,
                        working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo,
                        &info)) {
        DWORD error = GetLastError();
        throw ProcessError("Cannot start '" + program + "': " + system_text(error, program));
    }
    // The process and thread handles are wrapped at once so they are closed on any later throw.
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    if (job) {
        // A child that cannot be placed in the job is still suspended and is terminated before the
        // throw, so it never runs outside the job.
        if (!AssignProcessToJobObject(job, process.get())) {
            DWORD error = GetLastError();
            TerminateProcess(process.get(), 1);
            throw ProcessError("Cannot start '" + program + "': " + system_text(error, program));
        }
        ResumeThread(thread.get());
    }
    // Our copies of the write ends are closed when this function returns, leaving the child as
    // their only holder. Only then does a read see ERROR_BROKEN_PIPE once the child closes its
    // ends.
    auto impl = std::make_unique<Process::Impl>();
    impl->process = std::move(process);
    impl->pid = info.dwProcessId;
    if (out_pipe.read_end)
        impl->pipes[static_cast<size_t>(Stream::out)] =
            std::make_unique<PipeReader>(std::move(out_pipe.read_end));
    if (err_pipe.read_end)
        impl->pipes[static_cast<size_t>(Stream::err)] =
            std::make_unique<PipeReader>(std::move(err_pipe.read_end));
    return impl;
}

}  // namespace

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

Process Process::start(const std::string& program, const std::vector<std::string>& args,
                       const ProcessOptions& options) {
    return Process(create_process(program, args, options, nullptr));
}

long Process::pid() const {
    return static_cast<long>(impl_->pid);
}

std::optional<OutputChunk> Process::read(std::optional<Clock::time_point> deadline) {
    for (;;) {
        std::array<HANDLE, 2> events{};
        std::array<Stream, 2> streams{};
        DWORD count = 0;
        for (size_t i = 0; i < 2; ++i) {
            // The scan starts at next_first, so the stream read last time is armed and listed
            // second.
            size_t index = (impl_->next_first + i) % 2;
            std::unique_ptr<PipeReader>& reader = impl_->pipes[index];
            if (!reader)
                continue;
            // A pipe found ended while arming is dropped and reported right away as an empty chunk
            // for its stream. An empty chunk is the end marker, and each piped stream gets exactly
            // one.
            if (!reader->arm()) {
                reader.reset();
                return OutputChunk{static_cast<Stream>(index), {}};
            }
            events[count] = reader->event.get();
            streams[count] = static_cast<Stream>(index);
            ++count;
        }
        // Reached when both streams have ended or none was piped.
        if (count == 0)
            return std::nullopt;
        // With bWaitAll FALSE the lowest signalled index wins, which is why the order rotates
        // between calls.
        DWORD ready =
            WaitForMultipleObjects(count, events.data(), FALSE, milliseconds_until(deadline));
        // A timeout throws rather than returning; outstanding reads stay armed for the next call.
        if (ready == WAIT_TIMEOUT)
            throw ProcessTimeout("The program's output did not end within its time limit");
        if (ready >= WAIT_OBJECT_0 + count)
            throw ProcessError("Cannot read the program's output: " + system_text(GetLastError()));
        Stream stream = streams[ready - WAIT_OBJECT_0];
        size_t index = static_cast<size_t>(stream);
        // After out (index 0) is picked, next_first becomes 1, so err is listed first next time
        // and a busy stream cannot starve the other.
        impl_->next_first = (index + 1) % 2;
        std::optional<std::string> bytes = impl_->pipes[index]->collect();
        if (!bytes) {
            impl_->pipes[index].reset();
            return OutputChunk{stream, {}};
        }
        // A zero-byte completion is not returned; the loop arms and waits again.
        if (!bytes->empty())
            return OutputChunk{stream, std::move(*bytes)};
    }
}

int Process::wait() {
    if (!impl_->exit_code) {
        // Blocks without a limit; once exited, the code is cached so later calls return at once.
        if (WaitForSingleObject(impl_->process.get(), INFINITE) == WAIT_FAILED)
            throw ProcessError("Cannot wait for the program: " + system_text(GetLastError()));
        impl_->collect_exit_code();
    }
    return *impl_->exit_code;
}

std::optional<int> Process::wait_for(Clock::duration timeout) {
    if (impl_->exit_code)
        return impl_->exit_code;
    DWORD result =
        WaitForSingleObject(impl_->process.get(), milliseconds_until(Clock::now() + timeout));
    if (result == WAIT_TIMEOUT)
        return std::nullopt;
    if (result == WAIT_FAILED)
        throw ProcessError("Cannot wait for the program: " + system_text(GetLastError()));
    impl_->collect_exit_code();
    return impl_->exit_code;
}

void Process::kill() {
    // Does nothing once an exit code has been collected. Otherwise the child is ended with code 1,
    // and exit_code stays empty until a wait collects it.
    if (impl_->exit_code)
        return;
    if (!TerminateProcess(impl_->process.get(), 1)) {
        DWORD error = GetLastError();
        // TerminateProcess can fail on a process that is already exiting; a zero-timeout wait that
        // finds it signalled means there is nothing to end.
        if (WaitForSingleObject(impl_->process.get(), 0) == WAIT_OBJECT_0)
            return;  // it had ended already
        throw ProcessError("Cannot end the program: " + system_text(error));
    }
}

void run_in_place(const std::string& program, const std::vector<std::string>& args) {
    // The program runs in a job that only this process holds: when this process is ended
    // (the launcher gives up on a sign-in window and kills it), the program ends with it.
    Handle job = kill_on_close_job();
    // Default options, and the job makes the child start suspended and run only once it is inside
    // the job.
    std::unique_ptr<Process::Impl> child = create_process(program, args, {}, job.get());
    if (WaitForSingleObject(child->process.get(), INFINITE) == WAIT_FAILED)
        throw ProcessError("Cannot wait for the program: " + system_text(GetLastError()));
    child->collect_exit_code();
    // C streams are flushed before ExitProcess so buffered output is written. The job handle is
    // closed only by the system at exit, which ends whatever the child left running in the job.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(*child->exit_code));
}

}  // namespace norvane::platform
