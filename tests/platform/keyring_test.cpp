// The system credential store against a real Secret Service (run by run_in_keyring.sh).
#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "platform/posix/secret_service.h"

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

// libsecret is opened on first use: a store whose library is missing, or is not libsecret,
// fails every operation like a Secret Service that cannot be reached.
TEST(SecretService, UnusableLibraryIsAnUnreachableStore) {
    for (const char* file : {"libnorvane-missing-secret.so.0", "libc.so.6"}) {
        SCOPED_TRACE(file);
        auto store = make_secret_service_store(file);
        try {
            store->read("NorvaneLauncher/token");
            ADD_FAILURE() << "read";
        } catch (const CredentialStoreError& e) {
            std::string message = e.what();
            EXPECT_EQ(message.rfind("Secret Service: cannot read a secret: ", 0), 0u) << message;
            EXPECT_NE(message.find(file), std::string::npos) << message;
        }
        EXPECT_THROW(store->write("NorvaneLauncher/token", "t"), CredentialStoreError);
        EXPECT_THROW(store->remove("NorvaneLauncher/token"), CredentialStoreError);
    }
}

}  // namespace
}  // namespace norvane::platform
