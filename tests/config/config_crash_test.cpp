// Saves that are cut short: by a full disk (a file-size limit) and by SIGKILL.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "config/config_store.h"
#include "config/config_text.h"
#include "support/temp_dir.h"

namespace norvane::config {
namespace {

using test::read_bytes;
using ::testing::StartsWith;

// Lowers the process's file-size limit so that writes past it fail with EFBIG.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit saved_{};
    void (*old_handler_)(int);
};

size_t temp_files_in(const std::filesystem::path& folder, bool remove) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".tmp") {
            ++count;
            if (remove)
                std::filesystem::remove(entry.path());
        }
    }
    return count;
}

Record padded_record(const ConfigStore& store, size_t padding) {
    Record record = store.default_config();
    record["last_username"] = "Steve";
    record["padding"] = std::string(padding, 'p');
    return record;
}

TEST(ConfigCrash, SaveFailingMidwayLeavesThePreviousFileByteForByte) {
    test::TempDir root;
    platform::MemoryCredentialStore secrets;
    std::ostringstream messages;
    ConfigStore store(root / "data", secrets, messages);
    store.load();
    std::string before = read_bytes(store.config_file());

    {
        FileSizeLimit limit(64 * 1024);
        store.save(padded_record(store, 1024 * 1024));
    }

    EXPECT_EQ(read_bytes(store.config_file()), before);
    EXPECT_THAT(messages.str(), StartsWith("Error saving config: Cannot write"));
    EXPECT_EQ(temp_files_in(root / "data", false), 0u);
}

// A child saves two records in turn without end; it is killed at a random moment, and the
// file must then hold one of the two records whole.
TEST(ConfigCrash, KilledSaveLoopNeverLeavesADamagedFile) {
    test::TempDir root;
    platform::MemoryCredentialStore secrets;
    std::ostringstream messages;
    ConfigStore store(root / "data", secrets, messages);
    const Record records[] = {padded_record(store, 10), padded_record(store, 64 * 1024)};
    // How long the two saves take here and now: the kills land anywhere in two such cycles.
    auto start = std::chrono::steady_clock::now();
    store.save(records[1]);
    store.save(records[0]);
    auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count() +
                 1;

    unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    size_t interrupted_saves = 0;
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            for (unsigned i = 0;; ++i) {
                store.save(records[i % 2]);
                if (i == 0 && write(ready[1], "r", 1) != 1)
                    _exit(1);
            }
        }
        close(ready[1]);
        char signal_byte;
        ASSERT_EQ(read(ready[0], &signal_byte, 1), 1) << "the child never saved";
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * cycle)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        Record on_disk;
        ASSERT_NO_THROW(on_disk = decode_config_text(read_bytes(store.config_file())))
            << "round " << round;
        EXPECT_TRUE(on_disk == file_form(records[0]) || on_disk == file_form(records[1]))
            << "round " << round;
        interrupted_saves += temp_files_in(root / "data", true);
    }
    // Proof that kills did land in the middle of saves.
    EXPECT_GT(interrupted_saves, 0u);
    std::cout << "saves interrupted by the kill: " << interrupted_saves << std::endl;
    EXPECT_EQ(messages.str(), "");
}

}  // namespace
}  // namespace norvane::config
