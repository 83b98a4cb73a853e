// Stands in for the program in its sign-in window mode, so that run_auth_window can be tested
// without a browser. What it does comes from its environment (inherited from the test):
//   NORVANE_STAND_IN_ERR_BYTES  first write this many bytes to standard error
//   NORVANE_STAND_IN_ERR        then this text to standard error
//   NORVANE_STAND_IN_OUT        then this text to standard output, as it is
//   NORVANE_STAND_IN_ECHO       instead: "SUCCESS:" + its arguments joined by spaces + "|" +
//                               this variable's value
//   NORVANE_STAND_IN_PID_FILE   write its process id into this file first
//   NORVANE_STAND_IN_HANG       "open": then never end; "closed": close both outputs first
//   NORVANE_STAND_IN_EXIT       the exit status (default 0)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void write_all(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string pid_file = variable("NORVANE_STAND_IN_PID_FILE"); !pid_file.empty())
        std::ofstream(pid_file) << getpid();
    if (std::string bytes = variable("NORVANE_STAND_IN_ERR_BYTES"); !bytes.empty())
        write_all(2, std::string(std::stoul(bytes), 'e'));
    write_all(2, variable("NORVANE_STAND_IN_ERR"));
    if (const char* echo = std::getenv("NORVANE_STAND_IN_ECHO")) {
        std::string line = "SUCCESS:";
        for (int i = 1; i < argc; ++i)
            line += std::string(i > 1 ? " " : "") + argv[i];
        write_all(1, line + "|" + echo + "\n");
    } else {
        write_all(1, variable("NORVANE_STAND_IN_OUT"));
    }
    std::string hang = variable("NORVANE_STAND_IN_HANG");
    if (hang == "closed") {
        ::close(1);
        ::close(2);
    }
    if (!hang.empty()) {
        for (;;)
            pause();
    }
    std::string status = variable("NORVANE_STAND_IN_EXIT");
    return status.empty() ? 0 : std::stoi(status);
}
