// The outside services the main window calls: the configuration store, the presence service,
// the Microsoft sign-in, the release list and the game-folder set-up. The program uses the
// real ones; tests hand in their own.
//
// Members marked "worker" are called on worker threads and must be safe there; the others
// run on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "auth/microsoft_auth.h"
#include "config/config.h"
#include "engine/launch_pipeline.h"
#include "engine/minecraft_engine.h"
#include "engine/reachability.h"

namespace norvane::ui {

// The Microsoft sign-in: the sign-in window process and the token chain
// (auth/microsoft_auth.h), step by step as the sign-in worker calls them.
struct SignInServices {
    // UI thread: false when this build cannot sign in with Microsoft at all.
    std::function<bool()> sign_in_available;
    // Worker: the authorisation code from the sign-in window process.
    std::function<auth::AuthorizationCode()> run_auth_window;
    // Worker: the five steps of a first sign-in.
    std::function<auth::MicrosoftTokens(const auth::AuthorizationCode& code)>
        exchange_code_for_tokens;
    std::function<auth::XboxToken(const std::string& ms_access_token)> authenticate_with_xbox;
    std::function<std::string(const std::string& xbl_token)> authenticate_with_xsts;
    std::function<std::string(const std::string& xsts_token, const std::string& user_hash)>
        trade_xsts_for_minecraft;
    std::function<auth::Profile(const std::string& minecraft_token)> fetch_minecraft_profile;
    // Worker: a stored session renewed from its refresh token.
    std::function<config::Record(const std::string& refresh_token)> refresh_login_chain;
};

// The launch pipeline. The options record holds the keys username, uuid, token, jvmArguments
// and, when a Java executable is configured, executablePath.
struct LaunchServices {
    using LogCallback = std::function<void(const std::string&)>;
    // UI thread: prepares the game folder for a launch of the release `version` (resource
    // packs in options.txt, the local skin and cape, the skin loader's configuration) from the
    // configuration record.
    // Never fails; problems become log lines.
    std::function<void(const std::string& mc_dir, const std::string& version,
                       const config::Record& config_data, const LogCallback& log)>
        apply_cosmetics_and_options;
    // Worker: installs what is missing and starts the game on an engine thread of its own,
    // then returns at once. The callbacks are called on that thread. `network` is what the
    // launch flow learnt of the network before (a session renewal that timed out).
    std::function<void(const std::string& version, const std::string& minecraft_dir,
                       config::Record options, engine::LaunchCallbacks callbacks,
                       engine::Reachability network)>
        install_and_launch;
};

struct WindowServices {
    std::function<config::Record()> load_config;
    std::function<void(const config::Record&)> save_config;
    std::function<void()> start_rpc;
    std::function<void()> stop_rpc;
    // The folder that holds the program's packaged files (the assets folder lives in it).
    std::function<std::string()> resource_dir;
    // Creates the game folder and its standard sub-folders; throws, naming the folder and the
    // cause, when it cannot.
    std::function<void(const std::string& minecraft_dir)> initialize_folders;
    // initialize_folders, and a check that the launcher can write there; throws the same way.
    std::function<void(const std::string& minecraft_dir)> check_game_folder;
    // Worker: the game's release ids, newest first, or the built-in list with the reason the
    // version list could not be had.
    std::function<engine::ReleaseList()> get_minecraft_releases;
    SignInServices sign_in;
    LaunchServices launch;
    // Whether the parts of the window its first frame does not show (the login card when a
    // stored session opens the dashboard, the four hidden tabs) are built right after that
    // frame instead of in the constructor, so the window comes up sooner. A part asked for
    // earlier (switch_tab, show_login_screen) is built at that moment.
    bool build_hidden_parts_later = false;
};

// The real services: config::load_config_record, save_config, initialize_folders and
// check_game_folder, the presence service, the folder of the running executable, the sign-in
// chain and the engine.
WindowServices default_window_services();

}  // namespace norvane::ui
