// The credential store on Linux and other free desktops: the Secret Service through libsecret.
// Each entry is one item in the default collection, found by its "name" attribute.
//
// libsecret (and the gio and gobject it needs) is opened on the first operation, not at the
// program's start: most starts never touch the store. Only glib itself is linked.
#include "platform/posix/secret_service.h"

#include <libsecret/secret.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/shared_library.h"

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

// The libsecret functions we call, in their forms that take the attributes as a table (the
// usual forms are variadic). A library once opened is never closed: it registers types with
// gobject, and its D-Bus connection lives on in gio's own thread.
struct SecretApi {
    decltype(&::secret_password_lookupv_sync) lookup = nullptr;
    decltype(&::secret_password_storev_sync) store = nullptr;
    decltype(&::secret_password_clearv_sync) clear = nullptr;
    decltype(&::secret_password_free) free = nullptr;
};

struct LoadedSecret {
    explicit LoadedSecret(const std::string& file) : library(file) {
        api.lookup = library.function<decltype(::secret_password_lookupv_sync)>(
            "secret_password_lookupv_sync");
        api.store = library.function<decltype(::secret_password_storev_sync)>(
            "secret_password_storev_sync");
        api.clear = library.function<decltype(::secret_password_clearv_sync)>(
            "secret_password_clearv_sync");
        api.free = library.function<decltype(::secret_password_free)>("secret_password_free");
    }
    SharedLibrary library;
    SecretApi api;
};

// The functions of the library `file`, opened by the first call for that file. A failure
// is not remembered: the next call tries again. Throws SharedLibraryError.
const SecretApi& load_libsecret(const std::string& file) {
    static std::mutex mutex;
    static auto& opened = *new std::map<std::string, LoadedSecret>();  // never destroyed
    std::lock_guard lock(mutex);
    auto found = opened.find(file);
    if (found == opened.end())
        found = opened.try_emplace(file, file).first;
    return found->second.api;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SecretFree {
    const SecretApi* api;
    void operator()(gchar* secret) const { api->free(secret); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The attributes that find an entry: its name. The table borrows the string.
class Attributes {
  public:
    explicit Attributes(const std::string& name)
        : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_.get(), const_cast<char*>("name"),
                            const_cast<char*>(name.c_str()));
    }
    GHashTable* get() const { return table_.get(); }

  private:
    std::unique_ptr<GHashTable, TableUnref> table_;
};

enum class Failure { refused, no_service };

[[noreturn]] void fail(const char* action, const char* reason, Failure kind) {
    std::string message = "Secret Service: cannot ";
    message += action;
    message += ": ";
    message += reason;
    if (kind == Failure::no_service)
        throw CredentialStoreUnavailable(message);
    throw CredentialStoreError(message);
}

// Whether the error says that no Secret Service is there to ask: the session bus cannot be
// reached (no bus, no address, nothing listening), or no program on it provides the service
// (none installed, or it could not be started). The error domains are gio's, named by text
// because only glib is linked.
bool no_service(const GError& error) {
    if (error.domain == g_quark_try_string("g-io-error-quark")) {
        switch (error.code) {
            case G_IO_ERROR_FAILED:  // "Cannot autolaunch D-Bus without X11 $DISPLAY"
            case G_IO_ERROR_NOT_FOUND:
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_NOT_SUPPORTED:
            case G_IO_ERROR_INVALID_ARGUMENT:  // an unusable bus address
                return true;
            default:
                return false;
        }
    }
    if (error.domain == g_quark_try_string("g-dbus-error-quark")) {
        return error.code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
               error.code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               error.code == G_DBUS_ERROR_BAD_ADDRESS || error.code == G_DBUS_ERROR_NO_SERVER ||
               (error.code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
                error.code <= G_DBUS_ERROR_SPAWN_NO_MEMORY);
    }
    return false;
}

void check(GError* raw, const char* action) {
    ErrorPtr error(raw);
    if (error)
        fail(action, error->message, no_service(*error) ? Failure::no_service : Failure::refused);
}

class SecretServiceStore : public CredentialStore {
  public:
    explicit SecretServiceStore(std::string library_file)
        : library_file_(std::move(library_file)) {}

    std::optional<std::string> read(const std::string& name) override {
        const SecretApi& api = library("read a secret");
        GError* error = nullptr;
        SecretPtr secret(api.lookup(schema(), Attributes(name).get(), nullptr, &error), {&api});
        check(error, "read a secret");
        if (!secret)
            return std::nullopt;
        return std::string(secret.get());
    }

    void write(const std::string& name, const std::string& secret) override {
        const SecretApi& api = library("store a secret");
        GError* error = nullptr;
        api.store(schema(), Attributes(name).get(), SECRET_COLLECTION_DEFAULT, name.c_str(),
                  secret.c_str(), nullptr, &error);
        check(error, "store a secret");
    }

    void remove(const std::string& name) override {
        try {
            const SecretApi& api = library("remove a secret");
            GError* error = nullptr;
            api.clear(schema(), Attributes(name).get(), nullptr, &error);
            check(error, "remove a secret");
        } catch (const CredentialStoreUnavailable&) {
            // Without a Secret Service there is no entry to remove.
        }
    }

  private:
    // Without libsecret no Secret Service can be asked.
    const SecretApi& library(const char* action) const {
        try {
            return load_libsecret(library_file_);
        } catch (const SharedLibraryError& e) {
            fail(action, e.what(), Failure::no_service);
        }
    }

    std::string library_file_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store(std::string library_file) {
    return std::make_unique<SecretServiceStore>(std::move(library_file));
}

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return make_secret_service_store("libsecret-1.so.0");
}

}  // namespace norvane::platform
