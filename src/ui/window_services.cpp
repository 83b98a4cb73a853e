/*
 * Builds the default WindowServices bundle, whose function members each forward to one free
 * function of the config, presence, engine, auth or resource code. The sign-in and launch members
 * are built by their own helpers, and the launch helper converts the launch options record into
 * the engine's options type. The window then calls these functions through the bundle.
 */
#include "ui/window_services.h"

#include <utility>

#include "engine/launch_pipeline.h"
#include "engine/launch_preparation.h"
#include "engine/minecraft_engine.h"
#include "presence/discord_rpc.h"
#include "ui/ui_components.h"

namespace norvane::ui {
namespace {

// Each sign-in step is a lambda that forwards its arguments to the matching auth function and
// returns its result.
SignInServices default_sign_in_services() {
    SignInServices s;
    s.sign_in_available = [] { return auth::sign_in_available(); };
    s.run_auth_window = [] { return auth::request_authorization_code(); };
    s.exchange_code_for_tokens = [](const auth::AuthorizationCode& code) {
        return auth::exchange_code_for_tokens(code);
    };
    s.authenticate_with_xbox = [](const std::string& token) {
        return auth::authenticate_with_xbox(token);
    };
    s.authenticate_with_xsts = [](const std::string& token) {
        return auth::authenticate_with_xsts(token);
    };
    s.trade_xsts_for_minecraft = [](const std::string& token, const std::string& user_hash) {
        return auth::trade_xsts_for_minecraft(token, user_hash);
    };
    s.fetch_minecraft_profile = [](const std::string& token) {
        return auth::fetch_minecraft_profile(token);
    };
    s.refresh_login_chain = [](const std::string& refresh_token) {
        return auth::refresh_login_chain(refresh_token);
    };
    return s;
}

// The launch options record as the engine takes it: the texts, the list of JVM arguments,
// and the Java executable when the record names one.
engine::LaunchOptions engine_options(const config::Record& options) {
    // Missing keys give empty strings and an empty argument list. executablePath stays empty when
    // the record names no Java executable.
    engine::LaunchOptions o;
    o.username = options.value("username", "");
    o.uuid = options.value("uuid", "");
    o.token = options.value("token", "");
    // Each JVM argument is read from the record's array as a string, in the record's order.
    for (const auto& argument : options.value("jvmArguments", config::Record::array())) {
        o.jvmArguments.push_back(argument.get<std::string>());
    }
    o.executablePath = options.value("executablePath", "");
    return o;
}

LaunchServices default_launch_services() {
    LaunchServices s;
    // Forwards the record, folder and version to the engine, which takes them in a different order
    // than this member does.
    s.apply_cosmetics_and_options = [](const std::string& mc_dir, const std::string& version,
                                       const config::Record& record,
                                       const LaunchServices::LogCallback& log) {
        engine::apply_cosmetics_and_options(record, mc_dir, version, log);
    };
    s.install_and_launch = [](const std::string& version, const std::string& minecraft_dir,
                              config::Record options, engine::LaunchCallbacks callbacks,
                              engine::Reachability network) {
        // Only the network check is set in the engine's services. The options record is converted
        // by engine_options before the call.
        engine::LaunchServices services;
        services.network = std::move(network);
        engine::install_and_launch(version, minecraft_dir, engine_options(options),
                                   std::move(callbacks), std::move(services));
    };
    return s;
}

}  // namespace

WindowServices default_window_services() {
    WindowServices services;
    services.load_config = [] { return config::load_config_record(); };
    services.save_config = [](const config::Record& record) { config::save_config(record); };
    services.start_rpc = [] { presence::start_rpc(); };
    services.stop_rpc = [] { presence::stop_rpc(); };
    // An empty name gives the path of the resource folder itself.
    services.resource_dir = [] { return resource_path(""); };
    services.initialize_folders = [](const std::string& dir) { config::initialize_folders(dir); };
    services.check_game_folder = [](const std::string& dir) { config::check_game_folder(dir); };
    services.get_minecraft_releases = [] { return engine::load_minecraft_releases(); };
    services.sign_in = default_sign_in_services();
    services.launch = default_launch_services();
    services.build_hidden_parts_later = true;
    return services;
}

}  // namespace norvane::ui
