/*
 * An in-memory credential store: a map keyed by name, plus two switches that make operations throw
 * the errors a real store would.
 */
#include "platform/credential_store.h"

namespace norvane::platform {

void MemoryCredentialStore::check() const {
    if (unavailable_)
        throw CredentialStoreUnavailable("There is no credential store");
    if (failing_)
        throw CredentialStoreError("The credential store is not available");
}

std::optional<std::string> MemoryCredentialStore::read(const std::string& name) {
    check();
    auto it = entries_.find(name);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

void MemoryCredentialStore::write(const std::string& name, const std::string& secret) {
    check();
    entries_[name] = secret;
}

void MemoryCredentialStore::remove(const std::string& name) {
    // A store that is not there has nothing to remove, so removal returns quietly before check()
    // would throw.
    if (unavailable_)
        return;
    check();
    entries_.erase(name);
}

}  // namespace norvane::platform
