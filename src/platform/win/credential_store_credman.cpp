// The credential store on Windows: generic credentials of the user's Credential Manager.
//
// An entry holds at most CRED_MAX_CREDENTIAL_BLOB_SIZE bytes. A longer secret is split: the
// entry named `name` holds the first part and, in its comment, the number of parts
// ("parts:N"); the entries "{name}/1" .. "{name}/{N-1}" hold the rest, joined on reading.
#include <windows.h>
// after windows.h
#include <wincred.h>

#include <string>
#include <vector>

#include "platform/credential_store.h"
#include "platform/win/utf16.h"

namespace norvane::platform {
namespace {

constexpr size_t kPartSize = CRED_MAX_CREDENTIAL_BLOB_SIZE;
constexpr std::wstring_view kPartsPrefix = L"parts:";

struct CredFreeDeleter {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};
using CredentialPtr = std::unique_ptr<CREDENTIALW, CredFreeDeleter>;

[[noreturn]] void fail(const char* action, const std::string& name) {
    DWORD error = GetLastError();
    throw CredentialStoreError(std::string("Credential Manager: cannot ") + action + " " + name +
                               " (error " + std::to_string(error) + ")");
}

std::wstring part_name(const std::string& name, size_t index) {
    std::string full = index == 0 ? name : name + "/" + std::to_string(index);
    return win::widen(full);
}

// The stored credential, or null when there is none.
CredentialPtr read_entry(const std::wstring& target, const std::string& name) {
    CREDENTIALW* raw = nullptr;
    if (CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw))
        return CredentialPtr(raw);
    if (GetLastError() == ERROR_NOT_FOUND)
        return nullptr;
    fail("read", name);
}

void write_entry(const std::wstring& target, std::string_view bytes, const std::wstring& comment,
                 const std::string& name) {
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.Comment = comment.empty() ? nullptr : const_cast<wchar_t*>(comment.c_str());
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0))
        fail("store", name);
}

// Deletes the entry; returns false when it did not exist.
bool delete_entry(const std::wstring& target, const std::string& name) {
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0))
        return true;
    if (GetLastError() == ERROR_NOT_FOUND)
        return false;
    fail("remove", name);
}

// Removes the continuation entries from `first` on, up to the first one that is missing.
void delete_parts_from(const std::string& name, size_t first) {
    for (size_t i = first; delete_entry(part_name(name, i), name); ++i) {
    }
}

size_t part_count(const CREDENTIALW& first) {
    if (!first.Comment)
        return 1;
    std::wstring_view comment(first.Comment);
    if (comment.substr(0, kPartsPrefix.size()) != kPartsPrefix)
        return 1;
    size_t count = std::wcstoul(first.Comment + kPartsPrefix.size(), nullptr, 10);
    return count == 0 ? 1 : count;
}

std::string blob(const CREDENTIALW& credential) {
    return std::string(reinterpret_cast<const char*>(credential.CredentialBlob),
                       credential.CredentialBlobSize);
}

class CredentialManagerStore : public CredentialStore {
  public:
    std::optional<std::string> read(const std::string& name) override {
        CredentialPtr first = read_entry(part_name(name, 0), name);
        if (!first)
            return std::nullopt;
        std::string secret = blob(*first);
        size_t count = part_count(*first);
        for (size_t i = 1; i < count; ++i) {
            CredentialPtr part = read_entry(part_name(name, i), name);
            if (!part)
                throw CredentialStoreError("Credential Manager: " + name + " is incomplete");
            secret += blob(*part);
        }
        return secret;
    }

    void write(const std::string& name, const std::string& secret) override {
        std::string_view rest(secret);
        std::vector<std::string_view> parts;
        do {
            parts.push_back(rest.substr(0, kPartSize));
            rest.remove_prefix(parts.back().size());
        } while (!rest.empty());
        // Continuations first, so the first entry never names parts that are not there yet.
        for (size_t i = 1; i < parts.size(); ++i)
            write_entry(part_name(name, i), parts[i], std::wstring(), name);
        // Always written, so that no part count of an earlier, longer secret survives.
        std::wstring comment = std::wstring(kPartsPrefix) + std::to_wstring(parts.size());
        write_entry(part_name(name, 0), parts[0], comment, name);
        delete_parts_from(name, parts.size());
    }

    void remove(const std::string& name) override {
        delete_entry(part_name(name, 0), name);
        delete_parts_from(name, 1);
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return std::make_unique<CredentialManagerStore>();
}

}  // namespace norvane::platform
