// The files prepared in the game folder before a launch: the resourcePacks: line of
// options.txt, the local skin and cape copies, and the skin loader's configuration.
#include "engine/launch_preparation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "engine/safe_path.h"
#include "support/temp_dir.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;

#ifdef _WIN32
// Files that the preparation rewrites use the platform's line end, which is CR LF on Windows and
// LF elsewhere, so the expected texts below are written with "\n" and passed through
// platform_lines before they are compared.
constexpr const char* kEol = "\r\n";
#else
constexpr const char* kEol = "\n";
#endif

// The text with every "\n" written as the platform's line end.
std::string platform_lines(const std::string& text) {
    // Builds the result one character at a time, so "a\nb" becomes "a\r\nb" on Windows and stays
    // the same on other systems. Any "\r" already in the text is copied as it is.
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string(kEol) : std::string(1, c);
    return out;
}

// Each test or case makes its own Folder and writes only inside it, so files from one case never
// reach the next.
class Folder : public test::TempDir {
  public:
    Folder() : TempDir("norvane-prep") {}
    // The folder as UTF-8 text. This is the form apply_cosmetics_and_options takes, and the form
    // the skin tests put in front of their configured paths.
    std::string text() const { return path_utf8(path()); }

    // Writes a file; a name ending in '/' makes a folder.
    void put(const std::string& relative, const std::string& bytes = "") const {
        // The relative name goes through utf8_path so that non-ASCII names such as "Ünïcode ✓"
        // give the same path on every platform.
        fs::path target = path() / utf8_path(relative);
        // A trailing slash stands for a folder. The "empty resourcepacks folder" case uses it to
        // make the folder with nothing inside.
        if (relative.ends_with('/')) {
            fs::create_directories(target);
            return;
        }
        // The parent folders are created first, so a single put of "resourcepacks/MyPack.zip" also
        // makes resourcepacks.
        fs::create_directories(target.parent_path());
        // Binary mode writes the bytes unchanged, so "\r\n", a lone "\r" or "\xff" reach the disk
        // exactly as the case gives them.
        std::ofstream(target, std::ios::binary) << bytes;
    }
    std::optional<std::string> read(const std::string& relative) const {
        // Reads in binary mode so that the comparisons see the exact line ends the code wrote.
        std::ifstream in(path() / utf8_path(relative), std::ios::binary);
        // A file that is missing or cannot be opened gives nullopt. The cases use nullopt to mean
        // "must not exist".
        if (!in)
            return std::nullopt;
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// The exact text expected in both skin loader configuration files: four-space indent, enable
// first, and LocalSkin listed before the MojangAPI source. It is compared after platform_lines.
const char* const kSkinLoaderConfig = R"({
    "enable": true,
    "loadlist": [
        {
            "name": "LocalSkin",
            "type": "LocalSkin"
        },
        {
            "name": "Mojang",
            "type": "MojangAPI"
        }
    ]
})";

// Always the last log line when the skin loader configuration is written. It is missing only when
// that write fails, as in the "blocked by a file" case.
constexpr const char* kConfigWritten =
    "[System] CustomSkinLoader configurations updated successfully.";

// Log lines ending in '*' match any line that starts with the text before it.
void expect_log(const Lines& actual, const Lines& expected, const std::string& label) {
    // The sizes are asserted first, so the loop below never indexes past the end of actual.
    ASSERT_EQ(actual.size(), expected.size()) << label << ": " << testing::PrintToString(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& want = expected[i];
        // For example, "[System Warning] Could not write skin config: *" accepts any error text
        // after the colon, because that text comes from the system's failure and is not fixed.
        if (want.ends_with('*')) {
            EXPECT_TRUE(actual[i].starts_with(want.substr(0, want.size() - 1)))
                << label << ": " << actual[i];
        } else {
            EXPECT_EQ(actual[i], want) << label;
        }
    }
}

// Runs the whole preparation and keeps every log line in the order it was emitted. The version
// defaults to "1.20.1", which uses the file-entry form.
Lines prepare(const Json& config_data, const Folder& game, const std::string& version = "1.20.1") {
    Lines log;
    apply_cosmetics_and_options(config_data, game.text(), version,
                                [&](const std::string& line) { log.push_back(line); });
    return log;
}

// A configuration whose session has only a username. The uuid and token are empty strings, and no
// skin or cape keys are set.
Json player(const std::string& name) {
    return Json{{"session_data", {{"username", name}, {"uuid", ""}, {"token", ""}}}};
}

TEST(ResourcePacks, OptionsFileCases) {
    // The line expected for one pack named MyPack.zip in the 1.20.1 form: "vanilla" first, then
    // each pack with a "file/" prefix.
    const std::string packs = "resourcePacks:[\"vanilla\",\"file/MyPack.zip\"]";
    struct Case {
        const char* label;
        std::map<std::string, std::string> before;  // a name ending in '/' is a folder
        // nullopt: no options.txt; in a rewritten file '\n' stands for the platform's line end
        std::optional<std::string> options_after;
        Lines log;
    };
    // The cases show the rules. Without a resourcepacks folder, or with an empty one, options.txt
    // is neither changed nor created. Otherwise the first line starting with resourcePacks: is
    // replaced, or a new line is appended when there is none, and a missing final line end is
    // added first. CR LF and lone CR both count as line ends. A file that is not UTF-8 is left
    // alone and only produces a warning.
    const std::vector<Case> cases = {
        {"no resourcepacks folder", {{"options.txt", "lang:en_us\n"}}, "lang:en_us\n", {}},
        {"empty resourcepacks folder", {{"resourcepacks/", ""}}, std::nullopt, {}},
        {"options.txt missing",
         {{"resourcepacks/MyPack.zip", "zip"}},
         packs + "\n",
         {"[System] Auto-enabled 1 resource pack(s) in options.txt"}},
        {"no final line end",
         {{"resourcepacks/MyPack.zip", "zip"}, {"options.txt", "version:3465\nlang:en_us"}},
         "version:3465\nlang:en_us\n" + packs + "\n",
         {"[System] Auto-enabled 1 resource pack(s) in options.txt"}},
        {"final line end",
         {{"resourcepacks/MyPack.zip", "zip"}, {"options.txt", "version:3465\n"}},
         "version:3465\n" + packs + "\n",
         {"[System] Auto-enabled 1 resource pack(s) in options.txt"}},
        {"empty options.txt",
         {{"resourcepacks/MyPack.zip", "zip"}, {"options.txt", ""}},
         packs + "\n",
         {"[System] Auto-enabled 1 resource pack(s) in options.txt"}},
        {"two resourcePacks lines: only the first is replaced",
         {{"resourcepacks/MyPack.zip", "zip"},
          {"options.txt",
           "incompatibleResourcePacks:[]\nresourcePacks:[\"vanilla\",\"Old.zip\"]\n"
           "lang:en_us\nresourcePacks:[\"x\"]"}},
         "incompatibleResourcePacks:[]\n" + packs + "\nlang:en_us\nresourcePacks:[\"x\"]",
         {"[System] Auto-enabled 1 resource pack(s) in options.txt"}},
        {"CR LF and CR line ends",
         {{"resourcepacks/MyPack.zip", "zip"},
          {"options.txt", "version:3465\r\nresourcePacks:[]\r\nlang:en_us\rfov:0.5\r\n"}},
         "version:3465\n" + packs + "\nlang:en_us\nfov:0.5\n",
         {"[System] Auto-enabled 1 resource pack(s) in options.txt"}},
        {"a key only at the start of a line counts",
         {{"resourcepacks/MyPack.zip", "zip"}, {"options.txt", " resourcePacks:[]\n"}},
         " resourcePacks:[]\n" + packs + "\n",
         {"[System] Auto-enabled 1 resource pack(s) in options.txt"}},
        {"options.txt not UTF-8: left alone, the skin section still runs",
         {{"resourcepacks/MyPack.zip", "zip"}, {"options.txt", "lang:\xff\xfe\n"}},
         "lang:\xff\xfe\n",
         {"[System Warning] Could not update resource packs in options.txt: *"}},
    };
    for (const Case& c : cases) {
        Folder game;
        for (const auto& [name, bytes] : c.before)
            game.put(name, bytes);
        // An empty configuration has no session and no skin paths. The skin section therefore only
        // writes its configuration, so every case, even the non-UTF-8 one, must end with
        // kConfigWritten.
        Lines log = prepare(Json::object(), game);
        ASSERT_FALSE(log.empty()) << c.label;
        EXPECT_EQ(log.back(), kConfigWritten) << c.label;
        // The configuration line is removed so that only the resource-pack messages are left to
        // compare with c.log.
        log.pop_back();
        expect_log(log, c.log, c.label);
        std::optional<std::string> after = game.read("options.txt");
        // nullopt in a case means the preparation must not create options.txt at all.
        if (!c.options_after) {
            EXPECT_FALSE(after) << c.label;
            continue;
        }
        // The unreadable file is kept byte for byte; rewritten ones use the platform's ends.
        bool rewritten = !c.log.empty() && c.log[0].starts_with("[System] Auto-enabled");
        EXPECT_EQ(after, rewritten ? platform_lines(*c.options_after) : *c.options_after)
            << c.label;
    }
}

// Files and folders alike, in listing order, in the form the launched release reads.
TEST(ResourcePacks, EveryEntryCountsInListingOrderInTheReleasesForm) {
    Folder game;
    game.put("resourcepacks/MyPack.zip", "zip");
    game.put("resourcepacks/Other Pack/pack.mcmeta", "{}");
    // The expected line is built in directory_iterator order rather than sorted order. The
    // filesystem decides that order, and the written line follows the listing.
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(game.path() / "resourcepacks"))
        listed.push_back(path_utf8(entry.path().filename()));

    // For 1.20.1 both the file and the folder count, and each appears with the "file/" prefix
    // after "vanilla".
    Lines log = prepare(Json::object(), game, "1.20.1");
    EXPECT_EQ(log.front(), "[System] Auto-enabled 2 resource pack(s) in options.txt");
    EXPECT_EQ(game.read("options.txt"), "resourcePacks:[\"vanilla\",\"file/" + listed[0] +
                                            "\",\"file/" + listed[1] + "\"]" + kEol);

    // The second run uses the same folder, so options.txt already exists from the first run. Its
    // resourcePacks line is replaced by the bare-name form, which has no "vanilla" and no prefix.
    log = prepare(Json::object(), game, "1.12.2");
    EXPECT_EQ(log.front(), "[System] Auto-enabled 2 resource pack(s) in options.txt");
    EXPECT_EQ(game.read("options.txt"),
              "resourcePacks:[\"" + listed[0] + "\",\"" + listed[1] + "\"]" + kEol);
}

TEST(ResourcePacks, FormOfTheLaunchedRelease) {
    const PackListForm files = PackListForm::file_entries;
    const PackListForm bare = PackListForm::bare_names;
    Folder game;
    // Ids decided by their text alone. "1.13", its pre-releases and release candidates, and the
    // snapshot "17w43a" take file entries, while "1.12.2" and "17w31a" take bare names. Loader ids
    // follow the release named at their end, and old alpha, beta and classic ids are bare. Ids
    // that name nothing known default to file entries.
    const std::vector<std::pair<const char*, PackListForm>> by_id = {
        {"1.20.1", files},
        {"1.13", files},
        {"1.13-pre7", files},
        {"1.14 Pre-Release 1", files},
        {"1.16-rc1", files},
        {"1.12.2", bare},
        {"1.8.9", bare},
        {"1.6.4", bare},
        {"17w43a", files},  // the first snapshot of 1.13
        {"17w31a", bare},
        {"24w14potato", files},
        {"13w16a", bare},
        {"26.1", files},
        {"26.3-snapshot-9", files},
        {"fabric-loader-0.15.11-1.20.1", files},
        {"fabric-loader-0.15.11-1.12.2", bare},
        {"b1.7.3", bare},
        {"a1.2.6", bare},
        {"c0.30_01c", bare},
        {"rd-132211", bare},
        {"inf-20100618", bare},
        {"1.20.1-forge-47.2.0", files},
        // Nothing in the id and no profile: today's form.
        {"My Modpack", files},
        {"", files},
        {"1.99999999999", files},
    };
    // No profiles exist in the game folder yet, so each result here comes from the id alone.
    for (const auto& [id, form] : by_id)
        EXPECT_EQ(pack_list_form(id, game.path()), form) << id;

    // Other ids by their installed profile: the release it builds on, else its release time.
    game.put("versions/OptiFine_1.12.2/OptiFine_1.12.2.json",
             R"({"id": "OptiFine_1.12.2", "inheritsFrom": "1.12.2"})");
    // The "2.0" profile has no inheritsFrom, so its 2013 releaseTime decides bare names. The 2019
    // one below gets file entries.
    game.put("versions/2.0/2.0.json",
             R"({"id": "2.0", "releaseTime": "2013-04-01T00:00:00+00:00"})");
    game.put("versions/3D Shareware v1.34/3D Shareware v1.34.json",
             R"({"id": "3D Shareware v1.34", "releaseTime": "2019-04-01T11:18:08+00:00"})");
    // A profile that does not parse falls back to file entries. So does "../versions/2.0": it gets
    // file entries even though the "2.0" profile reached through that path would give bare names,
    // so the ../ id does not reach that profile.
    game.put("versions/broken/broken.json", "{ not json");
    const std::vector<std::pair<const char*, PackListForm>> by_profile = {
        {"OptiFine_1.12.2", bare},  {"2.0", bare}, {"3D Shareware v1.34", files}, {"broken", files},
        {"../versions/2.0", files},
    };
    for (const auto& [id, form] : by_profile)
        EXPECT_EQ(pack_list_form(id, game.path()), form) << id;
}

TEST(ResourcePacks, NamesAreWrittenAsJsonTexts) {
    const PackListForm files = PackListForm::file_entries;
    const PackListForm bare = PackListForm::bare_names;
    EXPECT_EQ(resource_packs_line({"MyPack.zip", "Other Pack", "Ünïcode ✓"}, files),
              "resourcePacks:[\"vanilla\",\"file/MyPack.zip\",\"file/Other Pack\",\"file/Ünïcode "
              "✓\"]");
    EXPECT_EQ(resource_packs_line({"MyPack.zip", "Other Pack"}, bare),
              "resourcePacks:[\"MyPack.zip\",\"Other Pack\"]");
    // A quote or backslash would end the name early or escape the next character; a line
    // break would split options.txt.
    EXPECT_EQ(resource_packs_line({"a\"b", "c\\d", "e\nf"}, files),
              R"(resourcePacks:["vanilla","file/a\"b","file/c\\d","file/e\nf"])");
    // The bare form uses the same escaping, only without "vanilla" and without the "file/" prefix.
    EXPECT_EQ(resource_packs_line({"a\"b", "c\\d", "e\nf"}, bare),
              R"(resourcePacks:["a\"b","c\\d","e\nf"])");
    // With no packs, the file-entry form still lists "vanilla", while the bare form is an empty
    // array.
    EXPECT_EQ(resource_packs_line({}, files), "resourcePacks:[\"vanilla\"]");
    EXPECT_EQ(resource_packs_line({}, bare), "resourcePacks:[]");
#ifndef _WIN32
    Folder game;
    game.put("resourcepacks/Quote\"d \\ pack.zip", "zip");
    // The log is not checked here; only the escaped line that reaches options.txt is.
    prepare(Json::object(), game);
    EXPECT_EQ(game.read("options.txt"),
              std::string(R"(resourcePacks:["vanilla","file/Quote\"d \\ pack.zip"])") + kEol);
#endif
}

TEST(SkinLoaderFiles, SkinAndCapeCases) {
    struct Case {
        const char* label;
        Json config;
        std::map<std::string, std::string> before;
        // Each named file must end up with exactly this content after the run. nullopt means the
        // file must be absent.
        std::map<std::string, std::optional<std::string>> after;  // nullopt: must not exist
        Lines log;
    };
    // Copies the base configuration and sets each extra key on the copy. A later key overwrites an
    // earlier one.
    auto with = [](Json config, std::initializer_list<std::pair<const char*, Json>> more) {
        for (const auto& [key, value] : more)
            config[key] = value;
        return config;
    };
    // "@" in a configured path stands for the test's game folder.
    const std::vector<Case> cases = {
        {"skin and cape applied",
         with(player("Alex"), {{"skin_path", "@/picked/skin.png"},
                               {"cape_path", "@/picked/cape.png"},
                               {"cape_enabled", true}}),
         {{"picked/skin.png", "SKIN"}, {"picked/cape.png", "CAPE"}},
         {{"CustomSkinLoader/LocalSkin/skins/Alex.png", "SKIN"},
          {"CustomSkinLoader/LocalSkin/capes/Alex.png", "CAPE"}},
         {"[System] CustomSkinLoader: Skin applied for Alex.",
          "[System] CustomSkinLoader: Cape applied for Alex.", kConfigWritten}},
        {"skin file removed from disk: the stale copy goes",
         with(player("Alex"), {{"skin_path", "@/picked/gone.png"}}),
         {{"CustomSkinLoader/LocalSkin/skins/Alex.png", "OLD"}},
         {{"CustomSkinLoader/LocalSkin/skins/Alex.png", std::nullopt}},
         {kConfigWritten}},
        {"cape switched off: the stale copy goes, the cape is not copied",
         with(player("Alex"), {{"cape_path", "@/picked/cape.png"}, {"cape_enabled", false}}),
         {{"picked/cape.png", "CAPE"}, {"CustomSkinLoader/LocalSkin/capes/Alex.png", "OLD"}},
         {{"CustomSkinLoader/LocalSkin/capes/Alex.png", std::nullopt}},
         {kConfigWritten}},
        {"no session: the files are named Player.png",
         Json{{"skin_path", "@/picked/skin.png"}},
         {{"picked/skin.png", "SKIN"}},
         {{"CustomSkinLoader/LocalSkin/skins/Player.png", "SKIN"}},
         {"[System] CustomSkinLoader: Skin applied for Player.", kConfigWritten}},
        {"a session without a name counts as Player",
         with(Json{{"session_data", Json::object()}},
              {{"cape_path", "@/picked/cape.png"}, {"cape_enabled", true}}),
         {{"picked/cape.png", "CAPE"}},
         {{"CustomSkinLoader/LocalSkin/capes/Player.png", "CAPE"}},
         {"[System] CustomSkinLoader: Cape applied for Player.", kConfigWritten}},
        {"a name that climbs out of the folder names no file",
         with(player("../../x"), {{"skin_path", "@/picked/skin.png"}}),
         {{"picked/skin.png", "SKIN"}},
         {{"CustomSkinLoader/x.png", std::nullopt}, {"x.png", std::nullopt}},
         {"[System Warning] CustomSkinLoader: the player name \"../../x\" cannot name a skin "
          "file; skin and cape are not applied.",
          kConfigWritten}},
        {"a name with a backslash names no file",
         with(player("a\\b"), {{"skin_path", "@/picked/skin.png"}}),
         {{"picked/skin.png", "SKIN"}},
         {{"CustomSkinLoader/LocalSkin/skins/a\\b.png", std::nullopt}},
         {"[System Warning] CustomSkinLoader: the player name *", kConfigWritten}},
        {"CustomSkinLoader blocked by a file: nothing after the failure",
         with(player("Alex"), {{"skin_path", "@/picked/skin.png"}}),
         {{"picked/skin.png", "SKIN"}, {"CustomSkinLoader", "not a folder"}},
         {{"CustomSkinLoader", "not a folder"}},
         {"[System Warning] Could not write skin config: *"}},
    };
    for (const Case& c : cases) {
        Folder game;
        for (const auto& [name, bytes] : c.before)
            game.put(name, bytes);
        Json config = c.config;
        // Replaces the leading "@" with the folder text, so "@/picked/skin.png" becomes "<game
        // folder>/picked/skin.png". substr(1) drops only the "@".
        for (const char* key : {"skin_path", "cape_path"}) {
            if (config.contains(key)) {
                std::string path = config[key];
                config[key] = game.text() + path.substr(1);
            }
        }
        Lines log = prepare(config, game);
        expect_log(log, c.log, c.label);
        for (const auto& [name, content] : c.after)
            EXPECT_EQ(game.read(name), content) << c.label << ": " << name;
        // The configuration files are checked only when the run ends with kConfigWritten. In the
        // blocked case they cannot exist, because CustomSkinLoader is a plain file.
        if (c.log.back() == kConfigWritten) {
            // Both configuration file names must hold the same text.
            EXPECT_EQ(game.read("CustomSkinLoader/CustomSkinLoader.json"),
                      platform_lines(kSkinLoaderConfig))
                << c.label;
            EXPECT_EQ(game.read("CustomSkinLoader/config.json"), platform_lines(kSkinLoaderConfig))
                << c.label;
        }
    }
}

TEST(SkinLoaderFiles, MissingFoldersAreCreatedAndConfigWrittenWithoutSkin) {
    Folder game;
    // Two folder levels that do not exist yet. The preparation has to create them rather than
    // fail.
    fs::path missing = game.path() / "new" / "game";
    Lines log;
    apply_cosmetics_and_options(Json::object(), path_utf8(missing), "1.20.1",
                                [&](const std::string& line) { log.push_back(line); });
    // The empty configuration gives no skin or cape lines, and with no resourcepacks folder there
    // is no pack message. Only the configuration line remains.
    EXPECT_EQ(log, Lines{kConfigWritten});
    EXPECT_TRUE(fs::is_directory(missing / "CustomSkinLoader/LocalSkin/skins"));
    EXPECT_TRUE(fs::is_directory(missing / "CustomSkinLoader/LocalSkin/capes"));
    // Without a resourcepacks folder, options.txt is not created, even though the game folder
    // itself is new.
    EXPECT_FALSE(fs::exists(missing / "options.txt"));
    // skin_loader_config_text returns the same text that is written to disk.
    EXPECT_EQ(skin_loader_config_text(), platform_lines(kSkinLoaderConfig));
}

}  // namespace
}  // namespace norvane::engine
