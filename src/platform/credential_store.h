// The user's credential store: small secrets (the session tokens) kept by the operating
// system instead of in our files. Windows: the Credential Manager (generic credentials);
// elsewhere: the Secret Service (gnome-keyring, KWallet) through libsecret.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace norvane::platform {

// The store could not be reached or refused the operation.
class CredentialStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// There is no store at all on this system (a desktop without a Secret Service, a machine
// without a session bus), so nothing can have been stored in it.
class CredentialStoreUnavailable : public CredentialStoreError {
  public:
    using CredentialStoreError::CredentialStoreError;
};

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The secret stored under `name`, or nothing when there is no such entry.
    virtual std::optional<std::string> read(const std::string& name) = 0;
    // Stores `secret` (any length, UTF-8) under `name`, replacing an earlier value.
    virtual void write(const std::string& name, const std::string& secret) = 0;
    // Removes the entry; removing a missing entry, or any entry of a store that is not
    // there, is no failure.
    virtual void remove(const std::string& name) = 0;
};

// The system's store. Operations throw CredentialStoreUnavailable when there is no store,
// CredentialStoreError for every other failure.
std::unique_ptr<CredentialStore> make_system_credential_store();

// An in-memory store for tests. Not thread-safe.
class MemoryCredentialStore : public CredentialStore {
  public:
    std::optional<std::string> read(const std::string& name) override;
    void write(const std::string& name, const std::string& secret) override;
    void remove(const std::string& name) override;

    // The entries as they are now.
    const std::map<std::string, std::string>& entries() const { return entries_; }
    // While set, every operation throws CredentialStoreError (a store that refuses).
    void set_failing(bool failing) { failing_ = failing; }
    // While set, the store is not there: reads and writes throw CredentialStoreUnavailable,
    // removals do nothing.
    void set_unavailable(bool unavailable) { unavailable_ = unavailable; }

  private:
    void check() const;
    std::map<std::string, std::string> entries_;
    bool failing_ = false;
    bool unavailable_ = false;
};

}  // namespace norvane::platform
