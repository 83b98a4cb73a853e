// The sign-in session: the automatic sign-in at start-up with its background renewal, the
// offline sign-in, the Microsoft sign-in worker and the logout.
#include <QLineEdit>
#include <QUuid>

#include "ui/screen_support.h"

namespace norvane::ui {
namespace {

// Each offline sign-in gets a new random UUID in 32-digit hex form without braces or hyphens, so
// the same name gets a different id every time. The token is empty.
config::Record offline_session(const std::string& name) {
    return config::Record{{"username", name},
                          {"uuid", QUuid::createUuid().toString(QUuid::Id128).toStdString()},
                          {"token", ""}};
}

// The empty username makes stored_session_opens_dashboard false, so the next start shows the login
// screen. Replacing the whole record also drops any stored refresh_token.
config::Record signed_out_session() {
    return config::Record{{"username", ""}, {"uuid", ""}, {"token", ""}};
}

// Renews a stored Microsoft session. The renewed record is stored only while the stored
// session is still the one the renewal started from.
void auto_refresh_session(SignInServices sign_in, QPointer<NorvaneClientUI> window,
                          std::function<void(const std::string&)> log, config::Record started_from,
                          std::string refresh_token) {
    // Runs on a worker thread. The log sink may be called from there; the window only through
    // post_to_window.
    log("[System] Auto-refreshing premium session...");
    try {
        // If renewal throws, nothing is posted and the stored session stays as it was.
        config::Record fresh = sign_in.refresh_login_chain(refresh_token);
        // The replacement happens on the UI thread as a compare-and-swap. If the user logs out
        // while renewal runs, the stored record is the signed-out one, it no longer equals
        // started_from, and the renewed session is dropped instead of signing the user back in.
        post_to_window(window, [started_from = std::move(started_from),
                                fresh = std::move(fresh)](NorvaneClientUI& w) {
            if (w.replace_session_if_unchanged(started_from, fresh)) {
                w.log_to_console("[System] Premium session auto-refreshed successfully for " +
                                 record_text(fresh, "username") + ".");
            } else {
                w.log_to_console(
                    "[System] Auto-refresh finished after the session had changed; the current "
                    "session was kept.");
            }
        });
    } catch (...) {
        log("[System Warning] Auto-refresh failed: " + current_error_message() +
            ". You may need to sign in again.");
    }
}

// The session record of a first Microsoft sign-in: the sign-in window's code through the
// whole token chain.
config::Record microsoft_session(const SignInServices& sign_in,
                                 const std::function<void(const std::string&)>& log) {
    // Each step feeds its output to the next. A throw at any step abandons the chain, and
    // microsoft_sign_in_worker reports it.
    log("[System] Opening embedded Microsoft login window...");
    const auth::AuthorizationCode code = sign_in.run_auth_window();
    log("[System] Auth code captured! Exchanging tokens...");
    const auto [ms_access_token, ms_refresh_token] = sign_in.exchange_code_for_tokens(code);
    const auto [xbl_token, user_hash] = sign_in.authenticate_with_xbox(ms_access_token);
    const std::string xsts_token = sign_in.authenticate_with_xsts(xbl_token);
    const std::string minecraft_token = sign_in.trade_xsts_for_minecraft(xsts_token, user_hash);
    const auto [name, id] = sign_in.fetch_minecraft_profile(minecraft_token);
    config::Record session{{"username", name}, {"uuid", id}, {"token", minecraft_token}};
    // With no Microsoft refresh token the field is stored as null. record_text then yields empty
    // text, so check_auto_login starts no renewal.
    session["refresh_token"] =
        ms_refresh_token ? config::Record(*ms_refresh_token) : config::Record(nullptr);
    return session;
}

void microsoft_sign_in_worker(SignInServices sign_in, QPointer<NorvaneClientUI> window,
                              std::function<void(const std::string&)> log) {
    try {
        config::Record session = microsoft_session(sign_in, log);
        post_to_window(window, [session = std::move(session)](NorvaneClientUI& w) {
            const std::string name = record_text(session, "username");
            // The configuration is saved before finish_ms_login, so the sign-in persists.
            // login_mode "online" also keeps the offline name field from being prefilled with the
            // profile name.
            w.config_data["login_mode"] = "online";
            w.config_data["last_username"] = name;
            w.config_data["session_data"] = session;
            w.save_config();
            w.finish_ms_login(name);
        });
    } catch (...) {
        // The message must be read here, inside the catch block, as current_error_message
        // requires.
        const std::string message = current_error_message();
        post_to_window(window, [message](NorvaneClientUI& w) {
            w.show_error_dialog("Authentication Failed", QString::fromStdString(message));
        });
        log("[System Error] Microsoft auth failed: " + message);
    }
}

}  // namespace

// All configuration writes go through the services' save function with the whole record.
void NorvaneClientUI::save_config() {
    services_.save_config(config_data);
}

// Uses the same test as check_auto_login, so deferring the login card in create_login_screen
// happens exactly when start-up goes straight to the dashboard.
bool NorvaneClientUI::stored_session_opens_dashboard() const {
    return !record_text(record_object(config_data, "session_data"), "username").empty();
}

// A stored username opens the dashboard at once, and a missing login_mode counts as offline. For
// online sessions with a refresh token, renewal runs in the background. A copy of the session it
// started from is captured for replace_session_if_unchanged.
void NorvaneClientUI::check_auto_login() {
    const config::Record session = record_object(config_data, "session_data");
    const std::string name = record_text(session, "username");
    const std::string stored_mode = record_text(config_data, "login_mode", "offline");
    if (name.empty()) {
        show_login_screen();
        return;
    }
    current_user = name;
    login_mode = stored_mode;
    show_dashboard_screen();

    const std::string refresh_token = record_text(session, "refresh_token");
    if (stored_mode == "online" && !refresh_token.empty()) {
        start_worker([sign_in = services_.sign_in, window = QPointer<NorvaneClientUI>(this),
                      log = log_sink(), session, refresh_token] {
            auto_refresh_session(sign_in, window, log, session, refresh_token);
        });
    }
}

// Compares the whole stored session record with started_from. A missing session_data also counts
// as changed, and the fresh record is then not stored.
bool NorvaneClientUI::replace_session_if_unchanged(const config::Record& started_from,
                                                   const config::Record& fresh) {
    const auto stored = config_data.find("session_data");
    if (stored == config_data.end() || *stored != started_from) {
        return false;
    }
    *stored = fresh;
    save_config();
    return true;
}

// The name is trimmed before use: "  Steve " becomes "Steve", and a name of only white space is
// rejected.
void NorvaneClientUI::handle_offline_login() {
    const std::string name = trimmed(ent_offline_user->text().toStdString());
    if (name.empty()) {
        show_error_dialog("Login Error", "Username cannot be empty!");
        return;
    }
    config_data["login_mode"] = "offline";
    config_data["last_username"] = name;
    config_data["session_data"] = offline_session(name);
    save_config();
    current_user = name;
    login_mode = "offline";
    show_dashboard_screen();
}

void NorvaneClientUI::handle_microsoft_browser_login() {
    const SignInServices& sign_in = services_.sign_in;
    // An unset availability check is not treated as unavailable; the sign-in is attempted.
    if (sign_in.sign_in_available && !sign_in.sign_in_available()) {
        const std::string message = auth::kSignInUnavailableMessage;
        show_error_dialog("Authentication Failed", QString::fromStdString(message));
        log_to_console("[System Error] Microsoft auth failed: " + message);
        return;
    }
    start_worker([sign_in, window = QPointer<NorvaneClientUI>(this), log = log_sink()] {
        microsoft_sign_in_worker(sign_in, window, log);
    });
}

void NorvaneClientUI::finish_ms_login(const std::string& username) {
    current_user = username;
    login_mode = "online";
    show_dashboard_screen();
    log_to_console("[System] Premium Microsoft Login successful! Welcome back, " + username + "!");
}

// Only the session record and current_user are cleared. login_mode and last_username stay, so an
// offline user finds their name prefilled on the login screen.
void NorvaneClientUI::handle_logout() {
    config_data["session_data"] = signed_out_session();
    save_config();
    current_user = "";
    show_login_screen();
    log_to_console("[System] Logged out successfully.");
}

}  // namespace norvane::ui
