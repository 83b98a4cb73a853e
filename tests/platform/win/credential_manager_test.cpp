// The Credential Manager store against the system's own CredWriteW / CredReadW (wine's in the
// test run): secrets of every length round-trip, and nothing is left behind.
#include <windows.h>
// after windows.h
#include <wincred.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/credential_store.h"
#include "platform/win/utf16.h"

namespace norvane::platform {
namespace {

// The targets of the generic credentials whose names match the filter ("name*").
std::vector<std::string> stored_targets(const std::string& filter) {
    DWORD count = 0;
    CREDENTIALW** credentials = nullptr;
    std::vector<std::string> targets;
    if (!CredEnumerateW(win::widen(filter).c_str(), 0, &count, &credentials))
        return targets;  // none (ERROR_NOT_FOUND)
    for (DWORD i = 0; i < count; ++i)
        targets.push_back(win::narrow(credentials[i]->TargetName));
    CredFree(credentials);
    return targets;
}

// Printable text that differs all along, so a part joined in the wrong place shows.
std::string secret_of_length(size_t length) {
    std::mt19937 random(static_cast<unsigned>(length));
    std::string secret(length, ' ');
    for (char& c : secret)
        c = static_cast<char>('!' + random() % 90);
    return secret;
}

TEST(CredentialManager, SecretsOfEveryLengthRoundTripAndLeaveNothingBehind) {
    std::unique_ptr<CredentialStore> store = make_system_credential_store();
    const std::string name = "NorvaneTest-" + std::to_string(GetCurrentProcessId()) + "/token";
    struct Case {
        std::string secret;
        size_t entries;  // one entry holds CRED_MAX_CREDENTIAL_BLOB_SIZE bytes
    };
    const size_t part = CRED_MAX_CREDENTIAL_BLOB_SIZE;
    const std::vector<Case> cases = {
        {"eyJraWQiOiJhYmMifQ.short", 1},
        {"J\xC3\xB6rg \xE2\x9C\x93 UTF-8", 1},
        {secret_of_length(part), 1},
        {secret_of_length(part + 1), 2},
        {secret_of_length(3 * part + 100), 4},  // a long Microsoft refresh token and more
        {"short again", 1},                     // the longer one's parts are gone
    };
    for (const Case& c : cases) {
        store->write(name, c.secret);
        EXPECT_EQ(store->read(name), c.secret) << c.secret.size() << " bytes";
        EXPECT_EQ(stored_targets(name + "*").size(), c.entries) << c.secret.size() << " bytes";
    }
    store->remove(name);
    EXPECT_EQ(store->read(name), std::nullopt);
    EXPECT_TRUE(stored_targets(name + "*").empty());
    EXPECT_NO_THROW(store->remove(name)) << "removing a missing entry is no failure";
}

}  // namespace
}  // namespace norvane::platform
