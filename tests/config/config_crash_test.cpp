// Saves that are cut short: by a full disk (a file-size limit) and by SIGKILL.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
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

// A child saves two records in turn without end and is killed at a random moment; the file
// must then hold one of the two records whole. Rounds go on until enough kills have landed in
// the middle of a save (a temporary file left behind), so a busy machine that keeps the child
// waiting only costs more rounds.
TEST(ConfigCrash, KilledSaveLoopNeverLeavesADamagedFile) {
    constexpr std::size_t kInterruptedSavesWanted = 5;
    constexpr int kMostRounds = 1000;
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
    int round = 0;
    for (; round < kMostRounds && interrupted_saves < kInterruptedSavesWanted; ++round) {
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(progress[0]);
            fcntl(progress[1], F_SETFL, O_NONBLOCK);  // a full pipe never stops the saving
            for (unsigned i = 0;; ++i) {
                store.save(records[i % 2]);
                (void)!write(progress[1], "s", 1);
            }
        }
        close(progress[1]);
        // The child is running: two of its saves have finished.
        char saved[2];
        ASSERT_EQ(read(progress[0], saved, 1), 1) << "the child never saved";
        ASSERT_EQ(read(progress[0], saved + 1, 1), 1) << "the child stopped saving";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * cycle)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status));

        Record on_disk;
        ASSERT_NO_THROW(on_disk = decode_config_text(read_bytes(store.config_file())))
            << "round " << round;
        EXPECT_TRUE(on_disk == file_form(records[0]) || on_disk == file_form(records[1]))
            << "round " << round;
        interrupted_saves += temp_files_in(root / "data", true);
    }
    // Proof that kills did land in the middle of saves.
    EXPECT_GE(interrupted_saves, kInterruptedSavesWanted) << "after " << round << " rounds";
    std::cout << "saves interrupted by the kill: " << interrupted_saves << " in " << round
              << " rounds" << std::endl;
    EXPECT_EQ(messages.str(), "");
}

// A temporary file that a killed save left behind goes with the next save.
TEST(ConfigCrash, NextSaveRemovesWhatAKilledSaveLeft) {
    test::TempDir root;
    platform::MemoryCredentialStore secrets;
    std::ostringstream messages;
    ConfigStore store(root / "data", secrets, messages);
    store.load();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);  // a process id that has just ended
    const std::filesystem::path left =
        root / "data" / (".norvane_config." + std::to_string(child) + ".0.tmp");
    std::ofstream(left) << "half a reco";
    store.save(padded_record(store, 10));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(temp_files_in(root / "data", false), 0u);
    EXPECT_EQ(decode_config_text(read_bytes(store.config_file())),
              file_form(padded_record(store, 10)));
}

}  // namespace
}  // namespace norvane::config
