/*
 * Keeps the launcher's configuration in two places: a Base64 JSON file in the data folder, and the
 * session tokens in a credential store. load_record reads and decodes the file and completes it
 * from default_config. If the file is absent or cannot be decoded, it saves the defaults instead.
 * For an online login it then fills the session's tokens from the credential store. save writes
 * the file in file_form, which has no tokens, and then writes or removes each token entry, all
 * under one mutex shared by the process. Failures of either half are printed on the messages
 * stream and never thrown to the caller.
 */
#include "config/config_store.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>

#include "config/config_text.h"
#include "platform/atomic_file.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"

namespace norvane::config {
namespace {

// Pairs each session field with its credential-store entry: file_form erases the first column from
// the file and save_tokens stores under the second.
constexpr const char* kTokenFields[][2] = {
    {"token", kTokenEntry},
    {"refresh_token", kRefreshTokenEntry},
};

// One lock for every save of the process: two saves never interleave.
std::mutex& save_lock() {
    // A function-local static is built once on first call, and that start is thread-safe in C++,
    // so every ConfigStore instance shares this lock.
    static std::mutex lock;
    return lock;
}

// Every failure here throws ConfigDamaged, which load_record catches so that the defaults take
// over.
std::string read_file(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path))
        throw ConfigDamaged("The configuration is a folder");
    std::error_code size_error;
    // file_size returns (uintmax_t)-1 on error, so the error test keeps an unknown size from
    // counting as too large; decode_config_text checks the length again after reading.
    if (std::filesystem::file_size(path, size_error) > kMaxConfigFileSize && !size_error) {
        throw ConfigDamaged("The configuration is too large");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ConfigDamaged("The configuration cannot be opened");
    // Reaching end of file sets failbit as a matter of course, so only bad() marks a real read
    // failure.
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw ConfigDamaged("The configuration cannot be read");
    return content;
}

// Adds the default keys the record lacks, at the end, in their default order.
void complete_with_defaults(Record& record, const Record& defaults) {
    // Keys already present keep their value even when its type differs from the default's; for
    // example, a record with no "cape_enabled" gets false appended.
    for (const auto& [key, value] : defaults.items()) {
        if (!record.contains(key))
            record[key] = value;
    }
}

// A missing key or a non-string value, such as "minecraft_dir": 5, falls back to the default
// folder.
std::string minecraft_dir_of(const Record& record, const std::filesystem::path& fallback) {
    auto it = record.find("minecraft_dir");
    if (it != record.end() && it->is_string())
        return it->get<std::string>();
    return platform::path_to_utf8(fallback);
}

// The session record's token field as text to store, or nothing when the entry goes away.
std::optional<std::string> token_to_store(const Record& config_data, const char* field) {
    // Any other shape of session_data, a missing field or a non-string token all mean the entry is
    // removed.
    auto session = config_data.find("session_data");
    if (session == config_data.end() || !session->is_object())
        return std::nullopt;
    auto token = session->find(field);
    if (token == session->end() || !token->is_string())
        return std::nullopt;
    std::string text = token->get<std::string>();
    // An empty token also removes the entry rather than storing "", so the default record's empty
    // token clears the store.
    if (text.empty())
        return std::nullopt;
    return text;
}

}  // namespace

Record file_form(const Record& config_data) {
    // The caller's record keeps its tokens. Only the copy's session_data object loses "token" and
    // "refresh_token", and a non-object session_data is left untouched.
    Record copy = config_data;
    auto session = copy.find("session_data");
    if (session != copy.end() && session->is_object()) {
        for (const auto& field : kTokenFields)
            session->erase(field[0]);
    }
    return copy;
}

ConfigStore::ConfigStore(std::filesystem::path data_dir, platform::CredentialStore& secrets,
                         std::ostream& messages)
    : data_dir_(std::move(data_dir)),
      config_file_(data_dir_ / ".norvane_config"),
      secrets_(secrets),
      messages_(messages) {}

// The insertion order here is the order complete_with_defaults appends missing keys in.
Record ConfigStore::default_config() const {
    Record record;
    record["minecraft_dir"] = platform::path_to_utf8(default_minecraft_dir());
    record["selected_version"] = "1.20.1";
    record["jvm_ram"] = 4;
    record["java_path"] = "";
    record["last_username"] = "";
    record["login_mode"] = "offline";
    record["session_data"] = {{"username", ""}, {"uuid", ""}, {"token", ""}};
    record["skin_path"] = "";
    record["cape_path"] = "";
    record["cape_enabled"] = false;
    return record;
}

Record ConfigStore::load() {
    Record record = load_record();
    // The folders follow the record's own minecraft_dir, so a custom folder in the file is the one
    // prepared.
    initialize_folders(minecraft_dir_of(record, default_minecraft_dir()));
    return record;
}

Record ConfigStore::load_record() {
    std::filesystem::create_directories(data_dir_);
    Record record;
    bool from_file = false;
    std::error_code status_error;
    // A failed status query counts as a present file, so a read is still tried; if it fails, the
    // defaults are saved like for a missing file.
    bool file_exists = std::filesystem::exists(config_file_, status_error) || status_error;
    if (file_exists) {
        try {
            record = decode_config_text(read_file(config_file_));
            complete_with_defaults(record, default_config());
            from_file = true;
        } catch (const std::exception&) {
            // A damaged file: the defaults take its place, without a word.
        }
    }
    // Whether the file was missing or damaged, it is replaced at once by the defaults; this save
    // also removes both token entries, because the default token is empty.
    if (!from_file) {
        record = default_config();
        save(record);
    } else if (record["session_data"].is_object()) {
        // Any login_mode other than the string "online", including a non-string, is treated as
        // offline.
        fill_tokens(record["session_data"], record["login_mode"] == "online");
    }
    return record;
}

void ConfigStore::fill_tokens(Record& session, bool signed_in_online) {
    if (!signed_in_online) {
        // Offline sessions have no tokens (saving one removes the entries): the credential
        // store, and the system service behind it, is not touched at all.
        if (!session.contains("token"))
            session["token"] = "";
        return;
    }
    // Only absent keys are filled, so a token that is still in the file wins over the store.
    if (!session.contains("token"))
        session["token"] = read_secret(kTokenEntry).value_or("");
    if (!session.contains("refresh_token")) {
        if (auto refresh = read_secret(kRefreshTokenEntry))
            session["refresh_token"] = *refresh;
    }
}

std::optional<std::string> ConfigStore::read_secret(const char* entry) {
    try {
        // An unavailable store is reported once per ConfigStore; any other exception is swallowed
        // and read as a missing entry.
        return secrets_.read(entry);
    } catch (const platform::CredentialStoreUnavailable& e) {
        report_no_store("Error loading session tokens: ", e);
    } catch (const std::exception&) {
        // A store that refuses counts as a missing entry.
    }
    return std::nullopt;
}

void ConfigStore::save(const Record& config_data) {
    // The lock covers both the file and the token writes, and a file failure does not stop the
    // token step.
    std::lock_guard lock(save_lock());
    try {
        save_file(config_data);
    } catch (const std::exception& e) {
        report(e.what());
    }
    try {
        save_tokens(config_data);
    } catch (const platform::CredentialStoreUnavailable& e) {
        report_no_store("Error saving config: ", e);
    } catch (const std::exception& e) {
        report(e.what());
    }
}

void ConfigStore::save_file(const Record& config_data) {
    std::filesystem::create_directories(data_dir_);
    std::string content = encode_config_text(file_form(config_data));
    // The hidden flag is passed to the atomic replacement and then applied again to the final
    // path.
    platform::replace_file_atomically(config_file_, content, {.hidden = true});
    platform::set_file_hidden(config_file_);
}

void ConfigStore::save_tokens(const Record& config_data) {
    // An exception on the first entry skips the second; save catches it.
    for (const auto& [field, entry] : kTokenFields) {
        if (auto token = token_to_store(config_data, field)) {
            secrets_.write(entry, *token);
        } else {
            secrets_.remove(entry);
        }
    }
}

void ConfigStore::report(const char* what) {
    messages_ << "Error saving config: " << what << std::endl;
}

void ConfigStore::report_no_store(const char* prefix, const std::exception& e) {
    // exchange returns the previous value, so only the first caller, across threads, prints.
    if (!no_store_reported_.exchange(true))
        messages_ << prefix << e.what() << std::endl;
}

}  // namespace norvane::config
