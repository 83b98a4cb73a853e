// The system credential store against a real Secret Service (run by run_in_keyring.sh).
#include <gtest/gtest.h>

#include "platform/credential_store.h"

namespace norvane::platform {
namespace {

TEST(SecretService, StoresReadsAndRemovesBothTokens) {
    auto store = make_system_credential_store();
    const std::string token = "eyJhbGciOiJIUzI1NiJ9." + std::string(4000, 'a') + ".sig";
    const std::string refresh = "M.C507_BAY.0.U.-Cg\xC3\xA9t\xF0\x9F\x94\x91";  // non-ASCII too

    store->write("NorvaneLauncher/token", token);
    store->write("NorvaneLauncher/refresh_token", refresh);
    EXPECT_EQ(store->read("NorvaneLauncher/token"), token);
    EXPECT_EQ(store->read("NorvaneLauncher/refresh_token"), refresh);

    // A second write replaces the value; the entries stay apart.
    store->write("NorvaneLauncher/token", "short");
    EXPECT_EQ(store->read("NorvaneLauncher/token"), "short");
    EXPECT_EQ(store->read("NorvaneLauncher/refresh_token"), refresh);

    // A fresh connection sees the same entries.
    EXPECT_EQ(make_system_credential_store()->read("NorvaneLauncher/token"), "short");

    store->remove("NorvaneLauncher/token");
    store->remove("NorvaneLauncher/refresh_token");
    EXPECT_EQ(store->read("NorvaneLauncher/token"), std::nullopt);
    EXPECT_EQ(store->read("NorvaneLauncher/refresh_token"), std::nullopt);
    EXPECT_NO_THROW(store->remove("NorvaneLauncher/token"));
}

}  // namespace
}  // namespace norvane::platform
