// The configuration store on the real Windows facilities (under wine in the test run): the
// data folder from APPDATA, the hidden attribute of the saved file, and the session tokens in
// the Credential Manager. The store is the program's own (config.h), so this executable sets
// APPDATA before anything reads it.
#include <windows.h>
// after windows.h
#include <wincred.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/base64.h"
#include "config/config.h"
#include "platform/paths.h"
#include "platform/win/utf16.h"
#include "support/temp_dir.h"

namespace norvane::config {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> stored_targets(const std::string& filter) {
    DWORD count = 0;
    CREDENTIALW** credentials = nullptr;
    std::vector<std::string> targets;
    if (!CredEnumerateW(platform::win::widen(filter).c_str(), 0, &count, &credentials))
        return targets;
    for (DWORD i = 0; i < count; ++i)
        targets.push_back(platform::win::narrow(credentials[i]->TargetName));
    CredFree(credentials);
    return targets;
}

// The secret of one entry, read with the system's own call.
std::optional<std::string> credential_blob(const std::string& target) {
    CREDENTIALW* credential = nullptr;
    if (!CredReadW(platform::win::widen(target).c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt;
    std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                     credential->CredentialBlobSize);
    CredFree(credential);
    return blob;
}

DWORD attributes_of(const std::string& file) {
    return GetFileAttributesW(platform::win::widen(file).c_str());
}

TEST(ConfigOnWindows, FileUnderAppDataHiddenAndTokensInTheCredentialManager) {
    test::TempDir root;
    // A user name outside ASCII, as the roaming folder of many players has.
    fs::path roaming = root.path() / L"Roaming J\u00f6rg";
    ASSERT_EQ(_wputenv_s(L"APPDATA", roaming.c_str()), 0);

    // First start: the data folder, a hidden configuration file, the game folders.
    Record record = load_config();
    fs::path data_dir = roaming / "NorvaneLauncher";
    EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(APPDATA_DIR()), data_dir));
    EXPECT_EQ(platform::path_from_utf8(CONFIG_FILE()), data_dir / ".norvane_config");
    ASSERT_NE(attributes_of(CONFIG_FILE()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes_of(CONFIG_FILE()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(fs::is_directory(data_dir / ".minecraft" / "resourcepacks"));

    // Microsoft sign-in: saved over the hidden file; the long refresh token is split over
    // several entries.
    const std::string token(600, 'a');
    std::string refresh_token;
    for (int i = 0; refresh_token.size() < 7000; ++i)
        refresh_token += std::to_string(i) + ".";
    record["login_mode"] = "online";
    record["session_data"] = {{"username", "Steve"},
                              {"uuid", "069a79f444e94726a5befca90e38aaf5"},
                              {"token", token},
                              {"refresh_token", refresh_token}};
    record["jvm_ram"] = 6;
    testing::internal::CaptureStdout();
    save_config(record);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the save reported a failure";
    EXPECT_TRUE(attributes_of(CONFIG_FILE()) & FILE_ATTRIBUTE_HIDDEN);
    std::string file_text =
        base64_decode(test::read_bytes(platform::path_from_utf8(CONFIG_FILE())));
    EXPECT_NE(file_text.find("\"jvm_ram\": 6"), std::string::npos) << file_text;
    EXPECT_EQ(file_text.find(token), std::string::npos);
    EXPECT_EQ(file_text.find("refresh_token"), std::string::npos);
    // Each token starts in the entry of its own name; a long one goes on in numbered parts.
    std::optional<std::string> stored = credential_blob("NorvaneLauncher/token");
    ASSERT_TRUE(stored && !stored->empty());
    EXPECT_EQ(token.compare(0, stored->size(), *stored), 0);
    stored = credential_blob("NorvaneLauncher/refresh_token");
    ASSERT_TRUE(stored && !stored->empty());
    EXPECT_EQ(refresh_token.compare(0, stored->size(), *stored), 0);
    EXPECT_GE(stored_targets("NorvaneLauncher/refresh_token*").size(), 3u);

    // Next start: the tokens come back from the Credential Manager.
    Record loaded = load_config();
    EXPECT_EQ(loaded["session_data"], record["session_data"]);
    EXPECT_EQ(loaded["jvm_ram"], 6);

    // Sign-out: both entries (and every part of the long one) are gone.
    loaded["session_data"] = {{"username", ""}, {"uuid", ""}, {"token", ""}};
    testing::internal::CaptureStdout();
    save_config(loaded);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(stored_targets("NorvaneLauncher/*").empty());
    EXPECT_EQ(load_config()["session_data"]["token"], "");
    // The folder holds the one file: no temporary file of a save is left.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(data_dir))
        names.push_back(platform::path_to_utf8(entry.path().filename()));
    EXPECT_EQ(names, (std::vector<std::string>{".minecraft", ".norvane_config"}));
}

}  // namespace
}  // namespace norvane::config
