// The Secret Service credential store over a given libsecret, for the system store and its
// tests.
#pragma once

#include <memory>
#include <string>

#include "platform/credential_store.h"

namespace norvane::platform {

// A store that opens the libsecret at `library_file` (a file name searched like the
// system's libraries, or a path) on its first operation; each file is opened once per
// process and stays open. While the library cannot be opened, the store is one without a
// Secret Service (CredentialStoreUnavailable).
std::unique_ptr<CredentialStore> make_secret_service_store(std::string library_file);

}  // namespace norvane::platform
