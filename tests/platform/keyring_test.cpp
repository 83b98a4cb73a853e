// The system credential store against a real Secret Service (run by run_in_keyring.sh).
#include <gtest/gtest.h>

#include "platform/app_identity.h"
#include "platform/credential_store.h"
#include "platform/environment.h"
#include "platform/posix/secret_service.h"
#include "platform/process.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

namespace norvane::platform {
namespace {

using test::ScopedEnv;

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

// A store with no Secret Service behind it: reads and writes fail as such, and removing an
// entry, which cannot be there, is no failure.
void expect_no_service(CredentialStore& store, const std::string& reason) {
    try {
        store.read("NorvaneLauncher/token");
        ADD_FAILURE() << "read";
    } catch (const CredentialStoreUnavailable& e) {
        std::string message = e.what();
        EXPECT_EQ(message.rfind("Secret Service: cannot read a secret: ", 0), 0u) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
    EXPECT_THROW(store.write("NorvaneLauncher/token", "t"), CredentialStoreUnavailable);
    EXPECT_NO_THROW(store.remove("NorvaneLauncher/token"));
}

// libsecret is opened on first use: a store whose library is missing, or is not libsecret,
// is one without a Secret Service.
TEST(SecretService, UnusableLibraryIsNoService) {
    for (const char* file : {"libnorvane-missing-secret.so.0", "libc.so.6"}) {
        SCOPED_TRACE(file);
        expect_no_service(*make_secret_service_store(file), file);
    }
}

// A machine without a session bus (a headless box, a desktop session without D-Bus). The
// session bus is connected once a process, so the checks run in a child of this test.
TEST(SecretService, NoSessionBusIsNoService) {
    if (get_env("NORVANE_TEST_NO_BUS")) {
        expect_no_service(*make_system_credential_store(), "connect");
        return;
    }
    test::TempDir dir;
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    ScopedEnv child("NORVANE_TEST_NO_BUS", "1");
    ProcessOptions options;
    options.std_out = Output::pipe;
    options.std_err = ErrorOutput::to_output;
    Captured run = run_capture(program_path(),
                               {"--gtest_filter=SecretService.NoSessionBusIsNoService"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("1 test"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace norvane::platform
