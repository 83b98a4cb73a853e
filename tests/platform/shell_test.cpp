// Folders and web pages handed to the desktop. On Linux a stand-in xdg-open on the PATH
// reports what it was given; under wine only the refusals are checked (a real file manager
// or browser must not start in a test).
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(Shell, WebAddresses) {
    struct Case {
        const char* url;
        bool web;
    };
    const Case cases[] = {
        {"https://modrinth.com/mod/sodium", true},
        {"HTTP://example.org", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_web_address(c.url), c.web) << c.url;
}

TEST(Shell, RefusesWhatIsNotAWebPageOrAFolder) {
    EXPECT_THROW(open_url("file:///etc/passwd"), ShellError);
    fs::path missing = fs::temp_directory_path() / "norvane-shell-test-no-such-folder";
    EXPECT_THROW(open_folder(missing.string()), ShellError);
    fs::path file = fs::temp_directory_path() / "norvane-shell-test-file.txt";
    std::ofstream(file) << "not a folder";
    EXPECT_THROW(open_folder(file.string()), ShellError);
    fs::remove(file);
}

#ifndef _WIN32
// PATH led to a stand-in xdg-open that writes its arguments into a FIFO; reading the FIFO
// waits for exactly that write.
class FakeDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("norvane-shell-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fifo_ = dir_ / "opened";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        fs::path opener = dir_ / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << fifo_.string()
                              << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        old_path_ = std::getenv("PATH");
        old_cwd_ = fs::current_path();
        setenv("PATH", (dir_ / "bin").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    std::string opened() {
        std::ifstream in(fifo_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_, fifo_, old_cwd_;
    std::string old_path_;
};

TEST_F(FakeDesktop, HandsTheTargetOverAsOneArgument) {
    open_url("https://modrinth.com/mod/a b;$(touch x)");
    EXPECT_EQ(opened(), "1|https://modrinth.com/mod/a b;$(touch x)|");

    fs::path folder = dir_ / "-folder with space";
    fs::create_directories(folder);
    fs::current_path(dir_);
    open_folder("-folder with space");
    // Absolute, so it cannot pass for an option.
    EXPECT_EQ(opened(), "1|" + folder.string() + "|");
}

TEST_F(FakeDesktop, MissingOpenerIsReported) {
    setenv("PATH", "/nonexistent", 1);
    EXPECT_THROW(open_url("https://example.org"), ShellError);
}
#endif

}  // namespace
}  // namespace norvane::platform
