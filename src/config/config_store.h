// The configuration store behind the free functions of config.h, with its locations and its
// credential store given, so that tests can run it on a throw-away folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <iosfwd>
#include <string>

#include "config/config.h"
#include "platform/credential_store.h"

namespace norvane::config {

// The credential-store entries of the two session tokens.
inline constexpr const char* kTokenEntry = "NorvaneLauncher/token";
inline constexpr const char* kRefreshTokenEntry = "NorvaneLauncher/refresh_token";

class ConfigStore {
  public:
    // data_dir is the launcher's data folder (APPDATA_DIR); secrets keeps the session tokens;
    // save failures are reported as lines on `messages` (standard output in the program).
    ConfigStore(std::filesystem::path data_dir, platform::CredentialStore& secrets,
                std::ostream& messages);

    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::filesystem::path& config_file() const { return config_file_; }
    std::filesystem::path default_minecraft_dir() const { return data_dir_ / ".minecraft"; }

    // A fresh default record, keys in their fixed order.
    Record default_config() const;

    // See config.h: load_config, load_config_record and save_config.
    Record load();
    Record load_record();
    void save(const Record& config_data);

  private:
    void save_file(const Record& config_data);
    void save_tokens(const Record& config_data);
    void fill_tokens(Record& session, bool signed_in_online);
    std::optional<std::string> read_secret(const char* entry);
    void report(const char* what);
    // Says once for the store's life that there is no credential store, when a token had to
    // be stored or read; removing tokens from a missing store is no failure.
    void report_no_store(const char* prefix, const std::exception& e);

    std::filesystem::path data_dir_;
    std::filesystem::path config_file_;
    platform::CredentialStore& secrets_;
    std::ostream& messages_;
    std::atomic<bool> no_store_reported_{false};
};

// The record as it goes into the file: the session record without its tokens.
Record file_form(const Record& config_data);

}  // namespace norvane::config
