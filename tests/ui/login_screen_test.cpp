// The login card and the session lifecycle on the offscreen platform, with a scripted
// sign-in chain: automatic sign-in for each stored shape, the background renewal, offline
// and Microsoft sign-in, logout.
#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>

#include "screens_window.h"

namespace norvane::ui::testing {
namespace {

// The stored refresh token "rt-old" is what a background renewal must be called with. The tests
// check this through script->refreshed_with.
const config::Record kMicrosoftSession{{"username", "Notch"},
                                       {"uuid", "069a79f444e94726a5befca90e38aaf5"},
                                       {"token", "mc-old"},
                                       {"refresh_token", "rt-old"}};

// The same name and UUID with new tokens, so a stored renewal can be told apart from
// kMicrosoftSession by its token fields.
config::Record renewed_session() {
    return {{"username", "Notch"},
            {"uuid", "069a79f444e94726a5befca90e38aaf5"},
            {"token", "mc-new"},
            {"refresh_token", "rt-new"}};
}

class LoginScreenTest : public ScreensTest {
  protected:
    // This writes into fake only, so it has to be called before open_window for the window to read
    // it.
    void store(const std::string& mode, const config::Record& session) {
        fake.config["login_mode"] = mode;
        fake.config["session_data"] = session;
    }
    // ASSERT_NE leaves only this helper. The calling test records the failure and goes on.
    void click(const char* button) {
        auto* b = window->findChild<Button*>(button);
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Each check needs exactly one of the two containers visible, so a state with both or neither
    // visible fails on_dashboard and on_card alike.
    bool on_dashboard() const {
        return window->main_container->isVisible() && !window->login_container->isVisible();
    }
    bool on_card() const {
        return !window->main_container->isVisible() && window->login_container->isVisible();
    }
};

TEST_F(LoginScreenTest, CardCarriesItsTextsAndShowsTheOfflineTabFirst) {
    TestWindow& w = open_window();
    ASSERT_TRUE(on_card());
    EXPECT_EQ(w.login_container->size(), QSize(400, 480));
    ASSERT_EQ(w.login_tabs->count(), 2);
    EXPECT_EQ(w.login_tabs->tabText(0), "Offline Mode");
    EXPECT_EQ(w.login_tabs->tabText(1), "Online Mode");
    EXPECT_EQ(w.login_tabs->currentWidget(), w.tab_offline);

    QStringList texts;
    for (QLabel* label : w.login_container->findChildren<QLabel*>()) {
        texts << label->text();
    }
    for (const char* expected :
         {"\U0001F525", "NORVANE CLIENT", "The Next-Gen Minecraft Launcher",
          "Username:", "* Offline mode lets you play singleplayer or cracked servers",
          "Sign in with your Microsoft / Minecraft account.\n"
          "Click the button below to open the browser.",
          "An embedded window will open for secure Microsoft Login.\n"
          "Follow the prompts to sign in and play."}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_EQ(w.ent_offline_user->placeholderText(), "Enter username...");
    EXPECT_EQ(w.findChild<Button*>("btn_offline_login")->text(), "Login with Offline Mode");
    EXPECT_EQ(w.findChild<Button*>("btn_microsoft_login")->text(),
              QString::fromUtf8("\U0001F511  Sign in with Microsoft"));
}

TEST_F(LoginScreenTest, NameEntryIsPrefilledOnlyAfterAnOfflineSignIn) {
    // last_username and mode are records so that a case can hold null. A null mode means the key
    // is erased rather than stored.
    struct Case {
        const char* name;
        config::Record last_username;
        config::Record mode;
        QString entry;
    };
    // Only an offline or missing mode fills the entry. An online mode leaves it empty even when a
    // name is stored, and an empty stored name stays empty.
    const std::vector<Case> cases{
        {"offline", "Alex", "offline", "Alex"},
        {"mode missing counts as offline", "Alex", nullptr, "Alex"},
        {"after a Microsoft sign-in", "Notch", "online", ""},
        {"no last name", "", "offline", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.config["last_username"] = c.last_username;
        if (c.mode.is_null()) {
            fake.config.erase("login_mode");
        } else {
            fake.config["login_mode"] = c.mode;
        }
        // fake is shared across the cases, so each case sets both keys it depends on. TearDown
        // then closes the window before the next case opens its own.
        open_window();
        EXPECT_EQ(window->ent_offline_user->text(), c.entry);
        TearDown();
    }
}

TEST_F(LoginScreenTest, AutomaticSignInForEachStoredShape) {
    struct Case {
        const char* name;
        std::string mode;
        config::Record session;
        bool dashboard;
        QString login_type;
        bool renews;
    };
    // A missing refresh token in three shapes: key absent, JSON null and empty string. Each must
    // still reach the dashboard without a renewal.
    config::Record no_refresh = kMicrosoftSession;
    no_refresh.erase("refresh_token");
    config::Record null_refresh = kMicrosoftSession;
    null_refresh["refresh_token"] = nullptr;
    config::Record empty_refresh = kMicrosoftSession;
    empty_refresh["refresh_token"] = "";
    const std::vector<Case> cases{
        {"offline session",
         "offline",
         {{"username", "Alex"}, {"uuid", "0123456789abcdef0123456789abcdef"}, {"token", ""}},
         true,
         "Offline Player",
         false},
        {"microsoft session", "online", kMicrosoftSession, true, "Premium (Microsoft)", true},
        {"microsoft, no refresh token", "online", no_refresh, true, "Premium (Microsoft)", false},
        {"microsoft, null refresh token", "online", null_refresh, true, "Premium (Microsoft)",
         false},
        {"microsoft, empty refresh token", "online", empty_refresh, true, "Premium (Microsoft)",
         false},
        {"signed out, mode online",
         "online",
         {{"username", ""}, {"uuid", ""}, {"token", ""}},
         false,
         "",
         false},
        {"no session record", "offline", nullptr, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case, so refreshed_with does not carry over from the previous
        // case.
        script = std::make_shared<Script>();
        script->refresh = [](const std::string&) { return renewed_session(); };
        store(c.mode, c.session);
        // store wrote a null session. Erasing it makes the key absent altogether.
        if (c.session.is_null()) {
            fake.config.erase("session_data");
        }
        TestWindow& w = open_window();
        EXPECT_EQ(on_dashboard(), c.dashboard);
        if (c.dashboard) {
            const std::string name = c.session["username"];
            EXPECT_EQ(w.current_user, name);
            EXPECT_EQ(w.lbl_username->text().toStdString(), name);
            EXPECT_EQ(w.lbl_login_type->text(), c.login_type);
            EXPECT_EQ(w.lbl_welcome->text().toStdString(), "Welcome back, " + name + "!");
            // Every showing of the dashboard loads the release list.
            ASSERT_TRUE(wait_for_line("[System] Loaded 3 release versions successfully."));
        } else {
            EXPECT_EQ(w.current_user, "");
        }
        if (c.renews) {
            ASSERT_TRUE(
                wait_for_line("[System] Premium session auto-refreshed successfully for Notch."));
            EXPECT_EQ(script->refreshed_with, std::vector<std::string>{"rt-old"});
        } else {
            // Settling first gives a renewal the time to log, so the checks for its absence mean
            // something.
            settle();
            EXPECT_FALSE(console().contains("Auto-refreshing"));
            EXPECT_TRUE(script->refreshed_with.empty());
        }
        TearDown();
    }
}

// The renewal returns a changed username. The whole returned record is stored and saved once,
// while last_username, current_user and the label keep "Notch".
TEST_F(LoginScreenTest, BackgroundRenewalStoresTheWholeRecordAndChangesNothingOnScreen) {
    store("online", kMicrosoftSession);
    fake.config["last_username"] = "Notch";
    config::Record fresh = renewed_session();
    fresh["username"] = "Notch_Renamed";
    script->refresh = [fresh](const std::string&) { return fresh; };
    TestWindow& w = open_window();
    ASSERT_TRUE(wait_for_line("[System] Auto-refreshing premium session..."));
    ASSERT_TRUE(
        wait_for_line("[System] Premium session auto-refreshed successfully for Notch_Renamed."));
    ASSERT_EQ(save_count(), 1u);
    EXPECT_EQ(last_save()["session_data"].dump(), fresh.dump());
    EXPECT_EQ(w.config_data["session_data"].dump(), fresh.dump());
    EXPECT_EQ(w.config_data["last_username"], "Notch");
    EXPECT_EQ(w.current_user, "Notch");
    EXPECT_EQ(w.lbl_username->text(), "Notch");
    EXPECT_TRUE(on_dashboard());
}

TEST_F(LoginScreenTest, FailedBackgroundRenewalOnlyWarns) {
    store("online", kMicrosoftSession);
    // The warning line carries the exception message. Nothing is saved, the stored session stays,
    // the dashboard stays and no dialog opens.
    script->refresh = [](const std::string&) -> config::Record {
        throw std::runtime_error("Microsoft OAuth refresh failed: 400 - invalid_grant");
    };
    TestWindow& w = open_window();
    ASSERT_TRUE(
        wait_for_line("[System Warning] Auto-refresh failed: Microsoft OAuth refresh failed: 400 - "
                      "invalid_grant. You may need to sign in again."));
    settle();
    EXPECT_EQ(save_count(), 0u);
    EXPECT_EQ(w.config_data["session_data"], kMicrosoftSession);
    EXPECT_TRUE(on_dashboard());
    EXPECT_EQ(open_dialogs(), 0);
}

TEST_F(LoginScreenTest, LateRenewalGivesWayToALogoutOrANewSignIn) {
    for (const char* after : {"logout", "offline sign-in"}) {
        SCOPED_TRACE(after);
        script = std::make_shared<Script>();
        // The gate holds the refresh until it is opened. refresh_count() > 0 then shows that the
        // refresh has started but not yet returned.
        script->refresh_gate = std::make_shared<Gate>();
        script->refresh = [](const std::string&) { return renewed_session(); };
        store("online", kMicrosoftSession);
        TestWindow& w = open_window();
        ASSERT_TRUE(wait_for([&] { return refresh_count() > 0; }));
        if (std::string(after) == "logout") {
            QTest::mouseClick(w.btn_nav_logout, Qt::LeftButton);
        } else {
            QTest::mouseClick(w.btn_nav_logout, Qt::LeftButton);
            w.ent_offline_user->setText("Alex");
            click("btn_offline_login");
        }
        // A snapshot taken after the user's change. When the late refresh result arrives, neither
        // the config nor the save count may move.
        const config::Record after_change = w.config_data["session_data"];
        const std::size_t saves = save_count();
        script->refresh_gate->open();
        ASSERT_TRUE(wait_for_line(
            "[System] Auto-refresh finished after the session had changed; the current session "
            "was kept."));
        EXPECT_EQ(w.config_data["session_data"], after_change);
        EXPECT_EQ(save_count(), saves);
        EXPECT_FALSE(
            console_has("[System] Premium session auto-refreshed successfully for Notch."));
        TearDown();
    }
}

TEST_F(LoginScreenTest, EnterInTheNameFieldSignsInAsTheButtonDoes) {
    TestWindow& w = open_window();
    // An empty entry gives the same refusal dialog as clicking the button.
    QTest::keyClick(w.ent_offline_user, Qt::Key_Return);  // empty: the button's refusal
    EXPECT_EQ(dialog(),
              std::make_pair(QString("Login Error"), QString("Username cannot be empty!")));
    EXPECT_TRUE(on_card());

    w.ent_offline_user->setText("Alex");
    // Qt::Key_Enter here and Qt::Key_Return above both sign in.
    QTest::keyClick(w.ent_offline_user, Qt::Key_Enter);
    ASSERT_TRUE(on_dashboard());
    EXPECT_EQ(w.current_user, "Alex");
    EXPECT_EQ(last_save()["session_data"]["username"], "Alex");
}

// The profile box and the greeting cut a name too long for them at a character boundary
// with "…", show it whole in a tool tip (as text, not markup), and leave the window's
// minimum size alone.
TEST_F(LoginScreenTest, LongPlayerNameIsElidedWithItsWholeTextInAToolTip) {
    TestWindow& w = open_window();
    // The name carries HTML tags and ends in non-ASCII UTF-8 characters. This tests both escaping
    // in the tool tip and cutting at a character boundary.
    const QString long_name =
        "Bartholomew_The_Magnificent_<b>Builder</b>_of_Castles_Bridges_Towers_and_Roads_" +
        QString::fromUtf8("\xC3\xA9\xF0\x9F\x94\xA5");
    for (const QString& name : {QString("Alex"), long_name}) {
        SCOPED_TRACE(name.toStdString());
        // Logging out first makes each pass sign in from the card with the next name.
        w.handle_logout();
        w.ent_offline_user->setText(name);
        click("btn_offline_login");
        ASSERT_TRUE(on_dashboard());
        settle();
        // Only the long name is expected to be cut. "Alex" fits.
        const bool cut = name == long_name;
        for (ElidedLabel* label : {w.lbl_username, w.lbl_welcome}) {
            const QString whole = label == w.lbl_username ? name : "Welcome back, " + name + "!";
            EXPECT_EQ(label->full_text(), whole);
            EXPECT_EQ(label->accessibleName(), whole);
            // The shown text, ellipsis included, must fit the label's content width.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                      label->contentsRect().width());
            if (cut) {
                EXPECT_TRUE(label->text().endsWith(QString::fromUtf8("\u2026")))
                    << label->text().toStdString();
                // Without its trailing ellipsis, the shown text must be a prefix of the whole
                // text.
                EXPECT_TRUE(whole.startsWith(label->text().chopped(1)));
                // The tool tip holds the HTML-escaped name, so "<b>" shows as literal text rather
                // than bold.
                EXPECT_TRUE(label->toolTip().contains(whole.toHtmlEscaped()))
                    << label->toolTip().toStdString();
            } else {
                EXPECT_EQ(label->text(), whole);
                EXPECT_EQ(label->toolTip(), "");
            }
        }
        // The name stays inside the profile box.
        EXPECT_LE(w.lbl_username->mapTo(w.profile_box, QPoint(w.lbl_username->width(), 0)).x(),
                  w.profile_box->width());
        // A long name must not push the dashboard's minimum width past 1050.
        EXPECT_LE(w.main_container->minimumSizeHint().width(), 1050);
    }
}

TEST_F(LoginScreenTest, OfflineSignInTrimsTheNameAndMakesAFreshUuidEachTime) {
    TestWindow& w = open_window();
    w.ent_offline_user->setText("  Alex  ");
    click("btn_offline_login");
    ASSERT_TRUE(on_dashboard());
    EXPECT_EQ(w.current_user, "Alex");
    EXPECT_EQ(w.login_mode, "offline");
    EXPECT_EQ(w.lbl_username->text(), "Alex");
    EXPECT_EQ(w.lbl_login_type->text(), "Offline Player");
    EXPECT_EQ(w.lbl_welcome->text(), "Welcome back, Alex!");

    const config::Record first = last_save();
    EXPECT_EQ(first["login_mode"], "offline");
    EXPECT_EQ(first["last_username"], "Alex");
    const config::Record session = first["session_data"];
    EXPECT_EQ(session["username"], "Alex");
    EXPECT_EQ(session["token"], "");
    EXPECT_FALSE(session.contains("refresh_token"));
    const QString uuid = QString::fromStdString(session["uuid"].get<std::string>());
    // 32 lowercase hex digits with no dashes.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(uuid).hasMatch()) << uuid.toStdString();
    // In the dashless layout, index 12 holds the UUID version digit.
    EXPECT_EQ(uuid[12], '4');  // version 4: random

    QTest::mouseClick(w.btn_nav_logout, Qt::LeftButton);
    // A second sign-in with the same name must still produce a new UUID.
    click("btn_offline_login");  // the entry still holds "  Alex  "
    const std::string second_uuid = last_save()["session_data"]["uuid"];
    EXPECT_NE(second_uuid, uuid.toStdString());

    // A restart keeps the stored UUID and signs in without the card.
    restart();
    EXPECT_TRUE(on_dashboard());
    // The UUID from the second sign-in is the one kept across the restart.
    EXPECT_EQ(window->config_data["session_data"]["uuid"], second_uuid);
    EXPECT_EQ(window->ent_offline_user->text(), "Alex");
}

TEST_F(LoginScreenTest, BlankNameIsRefused) {
    open_window();
    // Both an empty and a whitespace-only name are refused. The window is reopened for each case,
    // and across both cases nothing is saved.
    for (const QString& text : {QString(""), QString("   ")}) {
        window->ent_offline_user->setText(text);
        click("btn_offline_login");
        EXPECT_EQ(dialog(),
                  std::make_pair(QString("Login Error"), QString("Username cannot be empty!")));
        EXPECT_TRUE(on_card());
        TearDown();
        open_window();
    }
    EXPECT_EQ(save_count(), 0u);
}

TEST_F(LoginScreenTest, MicrosoftSignInRunsTheChainAndStoresTheProfile) {
    struct Case {
        const char* name;
        // std::nullopt makes the scripted service return no refresh token, which must be stored as
        // JSON null.
        std::optional<std::string> refresh;
        config::Record stored_refresh;
    };
    const std::vector<Case> cases{{"with refresh token", "ms-refresh-1", "ms-refresh-1"},
                                  {"service gave none", std::nullopt, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        script->ms_refresh_token = c.refresh;
        TestWindow& w = open_window();
        w.login_tabs->setCurrentWidget(w.tab_online);
        click("btn_microsoft_login");
        ASSERT_TRUE(
            wait_for_line("[System] Premium Microsoft Login successful! Welcome back, Notch!"));
        EXPECT_TRUE(on_dashboard());
        EXPECT_EQ(w.current_user, "Notch");
        EXPECT_EQ(w.login_mode, "online");
        EXPECT_EQ(w.lbl_login_type->text(), "Premium (Microsoft)");
        EXPECT_EQ(w.lbl_welcome->text(), "Welcome back, Notch!");
        // Each step is fed the result of the one before it: code, Microsoft access token, Xbox
        // token, XSTS token with uhs, Minecraft token and profile.
        EXPECT_EQ(script->chain,
                  (std::vector<std::string>{"token(code-1)", "xbox(ms-access)", "xsts(xbl-token)",
                                            "login(xsts-token,uhs)", "profile(mc-token)"}));
        const config::Record saved = last_save();
        EXPECT_EQ(saved["login_mode"], "online");
        EXPECT_EQ(saved["last_username"], "Notch");
        const config::Record expected{{"username", "Notch"},
                                      {"uuid", "069a79f444e94726a5befca90e38aaf5"},
                                      {"token", "mc-token"},
                                      {"refresh_token", c.stored_refresh}};
        // Comparing dumps means the key set and any null value must match exactly.
        EXPECT_EQ(saved["session_data"].dump(), expected.dump());
        const QString log = console();
        EXPECT_LT(log.indexOf("[System] Opening embedded Microsoft login window..."),
                  log.indexOf("[System] Auth code captured! Exchanging tokens..."));
        TearDown();
    }
}

TEST_F(LoginScreenTest, FailedMicrosoftSignInShowsTheMessageAndStoresNothing) {
    // Failure at the window, the XSTS step or the profile step. Each is logged with the error
    // prefix, shown in a dialog, and stores nothing.
    for (const char* step : {"window", "xsts", "profile"}) {
        SCOPED_TRACE(step);
        script = std::make_shared<Script>();
        script->fail_at = step;
        script->failure = std::string(step) == "window"
                              ? "Login failed: Login window was closed before authentication "
                                "completed."
                              : "Ownership Verification Failed: This Microsoft account does not "
                                "own Minecraft. You must purchase the game first.";
        open_window();
        click("btn_microsoft_login");
        ASSERT_TRUE(wait_for_line("[System Error] Microsoft auth failed: " + script->failure));
        // The dialog is awaited separately, since it can appear after the log line.
        ASSERT_TRUE(wait_for([&] { return open_dialogs() == 1; }));
        EXPECT_EQ(dialog(), std::make_pair(QString("Authentication Failed"),
                                           QString::fromStdString(script->failure)));
        EXPECT_TRUE(on_card());
        EXPECT_EQ(save_count(), 0u);
        TearDown();
    }
}

TEST_F(LoginScreenTest, WithoutAClientIdTheButtonFailsAtOnce) {
    // Without sign-in available the button fails at once with kSignInUnavailableMessage, and
    // auth_windows stays 0.
    script->sign_in_available = false;
    open_window();
    click("btn_microsoft_login");
    // At once: no worker, no sign-in window.
    EXPECT_EQ(dialog(), std::make_pair(QString("Authentication Failed"),
                                       QString(auth::kSignInUnavailableMessage)));
    EXPECT_EQ(script->auth_windows, 0);
    EXPECT_TRUE(on_card());
}

TEST_F(LoginScreenTest, MicrosoftSignInThatEndsAfterAnOfflineSignInReplacesIt) {
    // The gate keeps the sign-in window pending while an offline sign-in completes. Unlike a late
    // renewal, the Microsoft result then replaces that session.
    script->window_gate = std::make_shared<Gate>();
    TestWindow& w = open_window();
    click("btn_microsoft_login");
    w.ent_offline_user->setText("Alex");
    click("btn_offline_login");
    ASSERT_EQ(w.current_user, "Alex");
    script->window_gate->open();
    ASSERT_TRUE(wait_for_line("[System] Premium Microsoft Login successful! Welcome back, Notch!"));
    EXPECT_EQ(w.current_user, "Notch");
    EXPECT_EQ(w.lbl_login_type->text(), "Premium (Microsoft)");
    EXPECT_EQ(last_save()["session_data"]["username"], "Notch");
}

TEST_F(LoginScreenTest, LogoutClearsOnlyTheSession) {
    // Logout blanks only session_data. The mode, last name, typed entry and current tab stay, and
    // the card is centred in the window.
    store("offline",
          {{"username", "Alex"}, {"uuid", "0123456789abcdef0123456789abcdef"}, {"token", ""}});
    fake.config["last_username"] = "Alex";
    TestWindow& w = open_window();
    w.ent_offline_user->setText("typed but not used");
    w.login_tabs->setCurrentWidget(w.tab_online);
    QTest::mouseClick(w.btn_nav_logout, Qt::LeftButton);

    ASSERT_TRUE(on_card());
    EXPECT_EQ(w.current_user, "");
    const config::Record saved = last_save();
    EXPECT_EQ(saved["session_data"].dump(),
              config::Record({{"username", ""}, {"uuid", ""}, {"token", ""}}).dump());
    EXPECT_EQ(saved["login_mode"], "offline");
    EXPECT_EQ(saved["last_username"], "Alex");
    EXPECT_EQ(w.login_mode, "offline");
    EXPECT_EQ(w.ent_offline_user->text(), "typed but not used");
    EXPECT_EQ(w.login_tabs->currentWidget(), w.tab_online);
    EXPECT_EQ(w.login_container->geometry().center(), w.rect().center());
    EXPECT_TRUE(wait_for_line("[System] Logged out successfully."));
}

}  // namespace
}  // namespace norvane::ui::testing
