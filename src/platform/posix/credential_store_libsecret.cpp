// The credential store on Linux and other free desktops: the Secret Service through libsecret.
// Each entry is one item in the default collection, found by its "name" attribute.
#include <libsecret/secret.h>

#include "platform/credential_store.h"

namespace norvane::platform {
namespace {

const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "org.norvaneclient.Credential",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &kSchema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SecretFree {
    void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

void check(GError* raw, const char* action) {
    ErrorPtr error(raw);
    if (error) {
        throw CredentialStoreError(std::string("Secret Service: cannot ") + action + ": " +
                                   error->message);
    }
}

class SecretServiceStore : public CredentialStore {
  public:
    std::optional<std::string> read(const std::string& name) override {
        GError* error = nullptr;
        SecretPtr secret(
            secret_password_lookup_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr));
        check(error, "read a secret");
        if (!secret)
            return std::nullopt;
        return std::string(secret.get());
    }

    void write(const std::string& name, const std::string& secret) override {
        GError* error = nullptr;
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, name.c_str(),
                                   secret.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
        check(error, "store a secret");
    }

    void remove(const std::string& name) override {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
        check(error, "remove a secret");
    }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return std::make_unique<SecretServiceStore>();
}

}  // namespace norvane::platform
