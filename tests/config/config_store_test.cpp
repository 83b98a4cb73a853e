/*
 * Tests ConfigStore against a temporary data folder and an in-memory credential store. A load
 * creates the defaults and the game folders, replaces damaged files and adds missing keys. A save
 * writes the record as Base64-wrapped JSON and keeps tokens only in the credential store. Each
 * test gets a fresh fixture, so store, secrets and messages start empty, and messages collects
 * what the store reports. The file is checked both as raw bytes and, after base64_decode, as JSON
 * text.
 */
#include "config/config_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <thread>

#include "config/base64.h"
#include "config/config_text.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace norvane::config {
namespace {

using test::read_bytes;
using test::write_bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// items() follows the record's own key order, which is what lets the tests check the order of the
// keys.
std::vector<std::string> keys_of(const Record& record) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items())
        keys.push_back(key);
    return keys;
}

// Counts line feeds, so a single reported message that ends in '\n' gives 1.
long line_count(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

Record microsoft_session() {
    return {{"username", "Steve"},
            {"uuid", "069a79f444e94726a5befca90e38aaf5"},
            {"token", "mc-access-token-123"},
            {"refresh_token", "ms-refresh-token-456"}};
}

// The data folder is nested as in a roaming profile. store is declared after secrets and messages,
// which it is given, so both are built before it.
class ConfigStoreTest : public ::testing::Test {
  protected:
    test::TempDir root;
    std::filesystem::path data_dir = root / "Roaming" / "NorvaneLauncher";
    platform::MemoryCredentialStore secrets;
    std::ostringstream messages;
    ConfigStore store{data_dir, secrets, messages};

    std::string file_content() const { return read_bytes(store.config_file()); }
    // The JSON text inside the file.
    std::string file_json() const { return base64_decode(file_content()); }
    void write_file(const std::string& content) {
        // The folder is created first because, before any load, the store has not made it yet.
        std::filesystem::create_directories(data_dir);
        write_bytes(store.config_file(), content);
    }
    // Puts a record on disk in its file encoding without going through save, and so without the
    // token handling that save does.
    void write_record(const Record& record) { write_file(encode_config_text(record)); }
};

TEST_F(ConfigStoreTest, FirstStartCreatesFolderFileAndGameFolders) {
    Record record = store.load();

    // A fresh record has the default keys in this fixed order; minecraft_dir defaults to
    // .minecraft inside the data folder.
    EXPECT_THAT(
        keys_of(record),
        ElementsAre("minecraft_dir", "selected_version", "jvm_ram", "java_path", "last_username",
                    "login_mode", "session_data", "skin_path", "cape_path", "cape_enabled"));
    EXPECT_EQ(record["minecraft_dir"], platform::path_to_utf8(data_dir / ".minecraft"));
    EXPECT_EQ(record["selected_version"], "1.20.1");
    EXPECT_EQ(record["jvm_ram"], 4);
    EXPECT_EQ(record["login_mode"], "offline");
    // A default session has an empty username, uuid and token, and no refresh_token.
    EXPECT_EQ(record["session_data"].dump(), R"({"username":"","uuid":"","token":""})");
    EXPECT_EQ(record["cape_enabled"], false);

    // The file holds file_form of the loaded record, so load and save agree on what is stored.
    EXPECT_EQ(file_content(), encode_config_text(file_form(record)));
    EXPECT_THAT(file_json(), StartsWith("{\n    \"minecraft_dir\": "));
    for (const char* sub : {"saves", "mods", "resourcepacks", "shaderpacks", "config"}) {
        EXPECT_TRUE(std::filesystem::is_directory(data_dir / ".minecraft" / sub)) << sub;
    }
    // A default record has no tokens, so the credential store stays empty.
    EXPECT_THAT(secrets.entries(), IsEmpty());
    EXPECT_EQ(messages.str(), "");
}

TEST_F(ConfigStoreTest, DamagedFileIsReplacedByTheDefaults) {
    std::string junk(1024 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : junk)
        c = static_cast<char>(random());
    // 50 MB of Base64 text: far larger than any configuration could be.
    std::string huge(50'000'000, 'A');
    // The "wrong padding" case has 19 characters, not a multiple of four, and the "50 MB" case is
    // larger than any file a load accepts.
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"not Base64", "this is not base64"},
        {"JSON array", base64_encode("[{\"jvm_ram\": 6}]")},
        {"invalid UTF-8", base64_encode("{\"last_username\": \"\xFF\"}")},
        {"wrong padding", "eyJqdm1fcmFtIjogNn0"},
        {"random bytes", std::move(junk)},
        {"50 MB", std::move(huge)},
    };
    // Stale tokens are written before each load. The load must clear them, so a damaged file never
    // leaves tokens behind next to the defaults it is replaced with.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.content);
        secrets.write(kTokenEntry, "stale");
        secrets.write(kRefreshTokenEntry, "stale");

        Record record = store.load();

        EXPECT_EQ(record, store.default_config());
        EXPECT_EQ(file_content(), encode_config_text(file_form(store.default_config())));
        EXPECT_THAT(secrets.entries(), IsEmpty());
    }
    // Damaged files are replaced without any message.
    EXPECT_EQ(messages.str(), "");
}

TEST_F(ConfigStoreTest, FolderInPlaceOfTheFileGivesDefaultsAndKeepsTheFolder) {
    std::filesystem::create_directories(store.config_file() / "inside");

    // The load cannot write over a directory. It returns the defaults, keeps the folder and
    // reports exactly one save error.
    Record record = store.load();

    EXPECT_EQ(record, store.default_config());
    EXPECT_TRUE(std::filesystem::is_directory(store.config_file() / "inside"));
    EXPECT_THAT(messages.str(), StartsWith("Error saving config: "));
    EXPECT_EQ(line_count(messages.str()), 1);
}

TEST_F(ConfigStoreTest, MissingKeysAreAddedInDefaultOrderWithoutRewritingTheFile) {
    write_record({{"jvm_ram", 6}});
    std::string before = file_content();

    // Loaded keys keep the file's order, and missing keys are added after them in default order.
    // The file on disk is not rewritten.
    Record record = store.load();

    EXPECT_THAT(
        keys_of(record),
        ElementsAre("jvm_ram", "minecraft_dir", "selected_version", "java_path", "last_username",
                    "login_mode", "session_data", "skin_path", "cape_path", "cape_enabled"));
    EXPECT_EQ(record["jvm_ram"], 6);
    EXPECT_EQ(file_content(), before);
}

TEST_F(ConfigStoreTest, UnknownKeysAndOrderSurviveSaveAndLoad) {
    Record record = store.load();
    record["theme_extra"] = {{"b", 1}, {"a", {true, nullptr, 1.5}}};
    record["jvm_ram"] = 8;                                                    // keeps its place
    record["last_username"] = "J\xC3\xB6rg\xF0\x9F\x98\x80";                  // non-ASCII name
    record["session_data"] = {{"username", "J\xC3\xB6rg"}, {"uuid", "abc"}};  // no token at all
    store.save(record);

    EXPECT_THAT(file_json(), HasSubstr("\"last_username\": \"J\\u00f6rg\\ud83d\\ude00\""));
    Record back = store.load();
    record["session_data"]["token"] = "";  // filled in from the (empty) store
    EXPECT_EQ(back.dump(), record.dump());
    EXPECT_EQ(messages.str(), "");
}

TEST_F(ConfigStoreTest, TokensLiveInTheCredentialStoreOnly) {
    Record record = store.load();
    record["login_mode"] = "online";
    record["session_data"] = microsoft_session();
    store.save(record);

    EXPECT_EQ(secrets.entries().at(kTokenEntry), "mc-access-token-123");
    EXPECT_EQ(secrets.entries().at(kRefreshTokenEntry), "ms-refresh-token-456");
    // Neither the Base64 text nor the decoded JSON may contain the word token, so not even an
    // empty token key is written.
    for (const std::string& text : {file_content(), file_json()}) {
        EXPECT_THAT(text, Not(HasSubstr("mc-access-token")));
        EXPECT_THAT(text, Not(HasSubstr("ms-refresh-token")));
        EXPECT_THAT(text, Not(HasSubstr("token")));
    }
    // The load puts both tokens from the store back into session_data.
    EXPECT_EQ(store.load()["session_data"].dump(), microsoft_session().dump());

    // Signing out removes both entries.
    record["session_data"] = {{"username", ""}, {"uuid", ""}, {"token", ""}};
    // Empty tokens remove both entries from the store.
    store.save(record);
    EXPECT_THAT(secrets.entries(), IsEmpty());
    Record signed_out = store.load();
    EXPECT_EQ(signed_out["session_data"].dump(), R"({"username":"","uuid":"","token":""})");
    EXPECT_EQ(messages.str(), "");
}

TEST_F(ConfigStoreTest, EmptyOrNullTokensRemoveTheirEntries) {
    secrets.write(kTokenEntry, "old");
    secrets.write(kRefreshTokenEntry, "old");
    Record record = store.default_config();
    record["session_data"] = {
        {"username", "Alex"}, {"uuid", "u"}, {"token", "new"}, {"refresh_token", nullptr}};
    // A null refresh token removes its entry, while the non-empty access token is stored.
    store.save(record);
    EXPECT_EQ(secrets.entries().size(), 1u);
    EXPECT_EQ(secrets.entries().at(kTokenEntry), "new");

    record["session_data"] = {{"username", "Alex"}, {"uuid", "u"}, {"token", ""}};
    store.save(record);
    EXPECT_THAT(secrets.entries(), IsEmpty());

    // A record missing its session record altogether, or with something else in its place.
    secrets.write(kTokenEntry, "old");
    // A session_data that is not an object is saved and loaded as it stands, and the stored token
    // entries are removed.
    record["session_data"] = "nonsense";
    store.save(record);
    EXPECT_THAT(secrets.entries(), IsEmpty());
    EXPECT_EQ(store.load()["session_data"], "nonsense");
}

TEST_F(ConfigStoreTest, TokensInAnOlderFileAreKeptAndMovedByTheNextSave) {
    Record old = store.default_config();
    old["login_mode"] = "online";
    old["session_data"] = microsoft_session();
    write_record(old);
    secrets.write(kTokenEntry, "other-token-in-store");

    // The tokens in the file win over the store's entry, and the load does not write to the store.
    // Only the next save moves the tokens out of the file.
    Record record = store.load();
    EXPECT_EQ(record["session_data"].dump(), microsoft_session().dump());
    EXPECT_EQ(secrets.entries().at(kTokenEntry), "other-token-in-store");  // not yet moved

    store.save(record);
    EXPECT_THAT(file_json(), Not(HasSubstr("token")));
    EXPECT_EQ(secrets.entries().at(kTokenEntry), "mc-access-token-123");
    EXPECT_EQ(secrets.entries().at(kRefreshTokenEntry), "ms-refresh-token-456");
}

TEST_F(ConfigStoreTest, OnlyAnOnlineSessionReadsItsTokensFromTheStore) {
    Record old = store.default_config();
    old["session_data"] = {{"username", "Alex"}, {"uuid", "u"}};
    for (const char* mode : {"offline", "online"}) {
        SCOPED_TRACE(mode);
        old["login_mode"] = mode;
        write_record(old);
        secrets.write(kTokenEntry, "stored-token");
        // An offline session always gets an empty token. An online session takes the stored token
        // when the file has none.
        const bool online = std::string(mode) == "online";
        EXPECT_EQ(store.load()["session_data"]["token"], online ? "stored-token" : "");
    }
}

TEST_F(ConfigStoreTest, UnreachableCredentialStore) {
    Record record = store.load();
    record["session_data"] = microsoft_session();
    secrets.set_failing(true);

    store.save(record);  // the file part still happens
    EXPECT_THAT(messages.str(), StartsWith("Error saving config: "));
    EXPECT_EQ(line_count(messages.str()), 1);
    // The error message never quotes a token's value.
    EXPECT_THAT(messages.str(), Not(HasSubstr("token-")));
    // The file keeps username and uuid but has no token keys.
    EXPECT_EQ(decode_config_text(file_content())["session_data"].dump(),
              R"({"username":"Steve","uuid":"069a79f444e94726a5befca90e38aaf5"})");

    // Reading from it counts as missing entries.
    Record loaded = store.load();
    // A failing read counts as missing entries: token comes back as an empty string and
    // refresh_token is absent.
    EXPECT_EQ(loaded["session_data"].dump(),
              R"({"username":"Steve","uuid":"069a79f444e94726a5befca90e38aaf5","token":""})");
}

// A desktop without a Secret Service: offline and signed-out saves only remove tokens, which
// cannot be there, so they say nothing; the first save or load that needs a token says once
// that there is no store.
TEST_F(ConfigStoreTest, MissingCredentialStoreIsReportedOnceAndOnlyWhenATokenIsNeeded) {
    secrets.set_unavailable(true);
    Record record = store.load();
    record["session_data"] = {{"username", "Alex"}, {"uuid", "u"}, {"token", ""}};
    store.save(record);
    store.save(record);
    // Saves that only remove tokens print nothing.
    EXPECT_EQ(messages.str(), "");

    record["login_mode"] = "online";
    record["session_data"] = microsoft_session();
    store.save(record);
    EXPECT_THAT(messages.str(), StartsWith("Error saving config: There is no credential store"));
    EXPECT_EQ(line_count(messages.str()), 1);
    // Once reported, the missing store stays silent for later saves and loads on this ConfigStore.
    store.save(record);
    store.load();
    EXPECT_EQ(line_count(messages.str()), 1) << messages.str();
    EXPECT_THAT(decode_config_text(file_content())["session_data"].dump(), Not(HasSubstr("token")));

    // A fresh run that first needs a token to read says so on that read.
    std::ostringstream next_run;
    // A new ConfigStore on another stream reports the missing store on its first load that needs a
    // token, under the loading prefix.
    ConfigStore again(data_dir, secrets, next_run);
    EXPECT_EQ(again.load()["session_data"]["token"], "");
    EXPECT_EQ(next_run.str(), "Error loading session tokens: There is no credential store\n");
}

TEST_F(ConfigStoreTest, UnwritableValueLeavesThePreviousFileAndStillUpdatesTokens) {
    Record record = store.load();
    std::string before = file_content();
    // The byte \xFF makes this value invalid UTF-8, so the JSON cannot be written.
    record["skin_path"] = "C:\\skins\\\xFF.png";
    record["session_data"] = microsoft_session();

    store.save(record);

    EXPECT_EQ(file_content(), before);
    EXPECT_THAT(messages.str(), StartsWith("Error saving config: "));
    EXPECT_EQ(line_count(messages.str()), 1);
    EXPECT_EQ(secrets.entries().size(), 2u);
    // The data folder holds only the config file and the .minecraft folder that the load made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_dir), {}), 2)
        << "only the file and the game folder, no leftover temporary file";
}

TEST_F(ConfigStoreTest, RecordTooLargeToReadBackIsNotSaved) {
    Record record = store.load();
    std::string before = file_content();
    // Base64 turns every 3 bytes into 4 characters, so kMaxConfigFileSize / 4 * 3 bytes of padding
    // alone become about kMaxConfigFileSize characters. Together with the other keys the file
    // would be over the limit, so the save refuses the record before writing.
    record["padding"] = std::string(kMaxConfigFileSize / 4 * 3, 'x');
    store.save(record);
    EXPECT_EQ(file_content(), before);
    EXPECT_THAT(messages.str(), StartsWith("Error saving config: the configuration is too large"));
}

TEST_F(ConfigStoreTest, GameFolderComesFromTheRecord) {
    std::filesystem::path game = root / "Games" / platform::path_from_utf8("mc \xC3\xA9");
    Record record = store.default_config();
    record["minecraft_dir"] = platform::path_to_utf8(game);
    write_record(record);
    store.load();
    EXPECT_TRUE(std::filesystem::is_directory(game / "shaderpacks"));

    // A value that is no folder path at all: the default game folder serves.
    record["minecraft_dir"] = 42;
    write_record(record);
    store.load();
    EXPECT_TRUE(std::filesystem::is_directory(data_dir / ".minecraft" / "mods"));
}

TEST_F(ConfigStoreTest, GameFolderThatCannotBeCreatedFailsTheLoadNotTheRecord) {
    std::filesystem::create_directories(data_dir);
    write_bytes(data_dir / "a-file", "x");
    Record record = store.default_config();
    record["minecraft_dir"] = platform::path_to_utf8(data_dir / "a-file" / "mc");
    record["jvm_ram"] = 6;
    write_record(record);
    try {
        store.load();
        FAIL() << "the load succeeded";
    } catch (const std::system_error& e) {
        // The message names the first path that could not be made, here the regular file that
        // stands where a folder is needed.
        EXPECT_THAT(e.what(), StartsWith("Cannot create the folder " +
                                         platform::path_to_utf8(data_dir / "a-file") + ": "));
    }
    // The window's load: the record, whatever the game folder.
    EXPECT_EQ(store.load_record()["jvm_ram"], 6);

    // An existing sub-folder is no failure, one that is a file is.
    std::filesystem::path game = root / "game";
    std::filesystem::create_directories(game / "mods");
    // A sub-folder that already exists passes. A file in place of one throws and is named in the
    // message.
    EXPECT_NO_THROW(initialize_folders(platform::path_to_utf8(game)));
    std::filesystem::remove_all(game / "saves");
    write_bytes(game / "saves", "not a folder");
    try {
        initialize_folders(platform::path_to_utf8(game));
        FAIL() << "a file in place of saves went unnoticed";
    } catch (const std::system_error& e) {
        EXPECT_THAT(e.what(), StartsWith("Cannot create the folder " +
                                         platform::path_to_utf8(game / "saves") + ": "));
    }
}

TEST_F(ConfigStoreTest, GameFolderCheckMakesTheFoldersAndLeavesNothingElse) {
    std::filesystem::path game = root / "new" / platform::path_from_utf8("mc \xC3\xA9");
    // Creates the missing parents and exactly the five sub-folders, with no other entry.
    check_game_folder(platform::path_to_utf8(game));
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(game))
        entries.push_back(platform::path_to_utf8(entry.path().filename()));
    std::sort(entries.begin(), entries.end());
    EXPECT_THAT(entries, ElementsAre("config", "mods", "resourcepacks", "saves", "shaderpacks"));
}

TEST_F(ConfigStoreTest, ConcurrentSavesNeverInterleave) {
    store.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ConfigStore other(data_dir, secrets, messages);  // shares the process-wide lock
            for (int i = 0; i < 10; ++i) {
                Record record = store.default_config();
                record["writer"] = t;
                // The padding length is tied to the writer as 1000 * (t + 1), so writer 2 must
                // have 3000 characters. A file that mixed two saves would not match its writer.
                record["padding"] = std::string(static_cast<size_t>(1000 * (t + 1)), 'x');
                (t % 2 ? other : store).save(record);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The last save to finish wins. Whichever writer that was, its writer and padding must agree.
    Record last = decode_config_text(file_content());
    EXPECT_EQ(last["padding"].get<std::string>().size(),
              1000u * (last["writer"].get<size_t>() + 1));
    EXPECT_EQ(messages.str(), "");
}

}  // namespace
}  // namespace norvane::config
