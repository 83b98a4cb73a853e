/*
 * Prepares the game folder before a launch in two independent steps, each catching its own
 * exceptions and turning them into a warning log line. The resource-pack step lists resourcepacks/
 * and decides, from the version id or else its installed profile, whether the release reads
 * "file/" entries after "vanilla" or bare names. It then rewrites the resourcePacks: line of
 * options.txt and keeps every other line. The skin-loader step copies the configured skin and cape
 * under the player's name, then writes one generated configuration into two JSON files.
 */
#include "engine/launch_preparation.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "config/config_text.h"
#include "engine/layout.h"
#include "engine/profile.h"
#include "engine/safe_path.h"
#include "platform/atomic_file.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Every line end written back, in options.txt and in the skin loader configuration, is this one,
// so a file read with other line ends comes back with the platform's.
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

constexpr const char* kPacksKey = "resourcePacks:";
constexpr const char* kFabricPrefix = "fabric-loader-";
// The first snapshot of 1.13 (week 43 of 2017) and the day it came out.
constexpr int kFirstFileEntriesSnapshot = 1743;
// Compared as text with the first ten characters of a profile's releaseTime, which works because
// both are fixed-width year-month-day: "2017-09-18" sorts before it.
constexpr const char* kFirstFileEntriesDay = "2017-10-25";
// Release numbers from this year on are years ("26.1"); "2.0" was an old April joke.
constexpr int kFirstYearRelease = 25;

// The number of digits `text` starts with at `at`, read into `value` (at most 4 digits).
std::size_t digits_at(std::string_view text, std::size_t at, int& value) {
    std::size_t n = 0;
    value = 0;
    while (at + n < text.size() && n < 5 && text[at + n] >= '0' && text[at + n] <= '9')
        value = value * 10 + (text[at + n++] - '0');
    // A fifth digit makes the whole run count as no number: "12345.6" returns 0, so value cannot
    // grow past four digits.
    return n > 4 ? 0 : n;
}

PackListForm form_if(bool modern) {
    return modern ? PackListForm::file_entries : PackListForm::bare_names;
}

// What the id alone says about its form; nothing when it says nothing.
std::optional<PackListForm> form_by_id(std::string_view id) {
    int first = 0;
    int second = 0;
    // A snapshot never passes the dot test below because 'w' follows its digits; "17w43a" combines
    // 17 and week 43 into 1743, the first file-entries snapshot, while "17w42a" gives 1742 and
    // bare_names.
    const std::size_t n = digits_at(id, 0, first);
    // "1.{minor}..." (releases, pre-releases, candidates) and "{year}.{n}...".
    if (n > 0 && id.size() > n + 1 && id[n] == '.' && digits_at(id, n + 1, second) > 0) {
        // "1.12.2" reads first=1, second=12 and gives bare_names; "1.13-pre7" and "1.14
        // Pre-Release 1" give file_entries; "26.1" passes the year test; "2.0" gives nothing and
        // is left to the profile.
        if (first == 1)
            return form_if(second >= 13);
        if (first >= kFirstYearRelease)
            return PackListForm::file_entries;
        return std::nullopt;
    }
    // Snapshots: "{yy}w{ww}...".
    if (n == 2 && id.size() > 3 && id[2] == 'w' && digits_at(id, 3, second) == 2)
        return form_if(first * 100 + second >= kFirstFileEntriesSnapshot);
    // Alpha, beta, classic, pre-classic and Infdev ids.
    for (std::string_view early : {"a", "b", "c", "rd-", "inf-"}) {
        // A prefix counts only when a digit follows it, so an id such as "custom" is not taken for
        // a classic id.
        if (id.size() > early.size() && id.starts_with(early) && id[early.size()] >= '0' &&
            id[early.size()] <= '9')
            return PackListForm::bare_names;
    }
    return std::nullopt;
}

// The release a Fabric launch id runs ("fabric-loader-{loader}-{release}"), else the id.
std::string release_of(const std::string& id) {
    // "fabric-loader-0.15.11-1.12.2" is searched for a dash from just after the prefix, which
    // finds the one after "0.15.11" and returns "1.12.2"; with no such dash the id comes back
    // whole.
    if (!id.starts_with(kFabricPrefix))
        return id;
    std::size_t dash = id.find('-', std::char_traits<char>::length(kFabricPrefix));
    return dash == std::string::npos ? id : id.substr(dash + 1);
}

// What the installed profile of `id` says: the form of the release it inherits from, else
// its release time; nothing without a readable profile that says either.
std::optional<PackListForm> form_by_profile(const std::string& id, const fs::path& game_dir) {
    // GameLayout turns the id into a folder and a file name without checking it, so an id that is
    // not one plain name is refused before any path is built.
    if (!is_safe_path_component(id))
        return std::nullopt;
    try {
        const fs::path file = GameLayout(game_dir).profile_path(id);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            return std::nullopt;
        const VersionProfile profile = read_version_profile(file);
        // An inheriting profile is judged only by its parent's id; when that id says nothing, the
        // result is nothing and releaseTime is not read.
        if (!profile.inherits_from.empty())
            return form_by_id(release_of(profile.inherits_from));
        const auto time = profile.json.find("releaseTime");
        if (time != profile.json.end() && time->is_string() &&
            time->get<std::string>().size() >= 10)
            return time->get<std::string>().substr(0, 10) >= kFirstFileEntriesDay
                       ? PackListForm::file_entries
                       : PackListForm::bare_names;
    } catch (const std::exception&) {
        // A profile that cannot be read says nothing.
    }
    return std::nullopt;
}

// One line of options.txt and whether a line end followed it.
struct OptionLine {
    std::string text;
    // False only for a last line the file did not end with a line end, so join_lines writes it
    // back without one.
    bool ended = true;
};

std::string read_bytes(const fs::path& file) {
    // Binary mode keeps CR bytes, so read_option_lines sees the file's own line ends on every
    // platform.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open " + path_utf8(file) + " for reading");
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw std::runtime_error("Cannot read " + path_utf8(file));
    return bytes;
}

// The lines of options.txt (LF, CR LF and CR all end a line); none when it does not exist.
std::vector<OptionLine> read_option_lines(const fs::path& file) {
    std::vector<OptionLine> lines;
    if (!fs::exists(file))
        return lines;
    std::string text = read_bytes(file);
    // Text that is not UTF-8 throws, so enable_resource_packs logs a warning and leaves the file
    // unwritten.
    if (!config::is_valid_utf8(text))
        throw std::runtime_error(path_utf8(file) + " is not UTF-8 text");
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back({text.substr(start, i - start), true});
        // CR LF counts as one line end, not two: "a\r\n\nb" gives "a", "" and an unended "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back({text.substr(start), false});
    return lines;
}

// Replaces the first resourcePacks: line, or adds the line on a line of its own at the end.
void put_packs_line(std::vector<OptionLine>& lines, const std::string& packs_line) {
    for (OptionLine& line : lines) {
        // Only the first resourcePacks: line is replaced; any later one stays as it was.
        if (line.text.starts_with(kPacksKey)) {
            line = {packs_line, true};
            return;
        }
    }
    // An unended last line gets its line end back so the appended packs line does not run into it.
    if (!lines.empty())
        lines.back().ended = true;
    lines.push_back({packs_line, true});
}

std::string join_lines(const std::vector<OptionLine>& lines) {
    std::string text;
    for (const OptionLine& line : lines) {
        text += line.text;
        if (line.ended)
            text += kLineEnd;
    }
    return text;
}

// The entries of resourcepacks/ in listing order; none when the folder does not exist.
std::vector<std::string> pack_names(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    // Folders and files alike count, in the directory iterator's order, which the standard leaves
    // unspecified.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string name = path_utf8(entry.path().filename());
        if (!config::is_valid_utf8(name))
            throw std::runtime_error("The resource pack name " + name + " is not UTF-8 text");
        names.push_back(std::move(name));
    }
    return names;
}

void enable_resource_packs(const fs::path& game, const std::string& version,
                           const LogCallback& log) {
    try {
        std::vector<std::string> names = pack_names(game / "resourcepacks");
        // With no entries, options.txt is not touched, and a resourcePacks: line already there
        // stays.
        if (names.empty())
            return;
        fs::path options = game / "options.txt";
        std::vector<OptionLine> lines = read_option_lines(options);
        put_packs_line(lines, resource_packs_line(names, pack_list_form(version, game)));
        platform::replace_file_atomically(options, join_lines(lines));
        log("[System] Auto-enabled " + std::to_string(names.size()) +
            " resource pack(s) in options.txt");
    } catch (const std::exception& e) {
        log(std::string("[System Warning] Could not update resource packs in options.txt: ") +
            e.what());
    }
}

std::string text_setting(const config::Record& config_data, const char* key) {
    return config_data.value(key, std::string());
}

// session_data.username, "Player" when the session record or its name is missing.
std::string player_name(const config::Record& config_data) {
    auto session = config_data.find("session_data");
    if (session == config_data.end() || !session->is_object())
        return "Player";
    return session->value("username", std::string("Player"));
}

// Copies `source` (UTF-8; nothing happens when empty or not a file) over `target`.
bool copy_cosmetic(const std::string& source, const fs::path& target) {
    // An empty path or one that is not a regular file copies nothing and returns false, so no
    // "applied" line is logged for it.
    if (source.empty() || !fs::is_regular_file(utf8_path(source)))
        return false;
    fs::copy_file(utf8_path(source), target, fs::copy_options::overwrite_existing);
    return true;
}

void write_skin_loader_files(const config::Record& config_data, const fs::path& game,
                             const LogCallback& log) {
    try {
        std::string skin_path = text_setting(config_data, "skin_path");
        bool cape_enabled = config_data.value("cape_enabled", false);
        std::string cape_path = text_setting(config_data, "cape_path");
        fs::path folder = game / "CustomSkinLoader";
        fs::create_directories(folder);
        std::string username = player_name(config_data);
        fs::path skins = folder / "LocalSkin" / "skins";
        fs::path capes = folder / "LocalSkin" / "capes";
        fs::create_directories(skins);
        fs::create_directories(capes);

        // The name becomes a file name under skins and capes, so anything but a plain name is
        // refused; the JSON files below are still written.
        if (is_safe_path_component(username)) {
            fs::path skin_copy = skins / utf8_path(username + ".png");
            fs::path cape_copy = capes / utf8_path(username + ".png");
            std::error_code ignored;  // a stale copy that stays is overwritten below
            // Removing first means a cleared skin or cape setting, or a switched-off cape, leaves
            // no earlier copy behind.
            fs::remove(skin_copy, ignored);
            fs::remove(cape_copy, ignored);
            if (copy_cosmetic(skin_path, skin_copy))
                log("[System] CustomSkinLoader: Skin applied for " + username + ".");
            if (cape_enabled && copy_cosmetic(cape_path, cape_copy))
                log("[System] CustomSkinLoader: Cape applied for " + username + ".");
        } else {
            log("[System Warning] CustomSkinLoader: the player name \"" + username +
                "\" cannot name a skin file; skin and cape are not applied.");
        }

        // Both files get the same text; a copy that threw above skips these writes, since the
        // catch covers the whole step.
        std::string config_text = skin_loader_config_text();
        platform::replace_file_atomically(folder / "CustomSkinLoader.json", config_text);
        platform::replace_file_atomically(folder / "config.json", config_text);
        log("[System] CustomSkinLoader configurations updated successfully.");
    } catch (const std::exception& e) {
        log(std::string("[System Warning] Could not write skin config: ") + e.what());
    }
}

}  // namespace

PackListForm pack_list_form(const std::string& version_id, const fs::path& game_dir) {
    // The id decides first, a Fabric id reduced to its release; only an undecided id reads the
    // profile, and a still undecided one gets file_entries.
    if (std::optional<PackListForm> form = form_by_id(release_of(version_id)))
        return *form;
    return form_by_profile(version_id, game_dir).value_or(PackListForm::file_entries);
}

std::string resource_packs_line(const std::vector<std::string>& pack_names, PackListForm form) {
    const bool files = form == PackListForm::file_entries;
    std::vector<std::string> entries;
    // For names A and B the file form gives resourcePacks:["vanilla","file/A","file/B"] and the
    // bare form resourcePacks:["A","B"].
    if (files)
        entries.push_back("vanilla");
    for (const std::string& name : pack_names)
        entries.push_back(files ? "file/" + name : name);
    std::string line(kPacksKey);
    line.push_back('[');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            line.push_back(',');
        // Each entry becomes a compact JSON string; invalid UTF-8 bytes are replaced instead of
        // making dump throw.
        line.append(config::Record(entries[i])
                        .dump(-1, ' ', false, config::Record::error_handler_t::replace));
    }
    line.push_back(']');
    return line;
}

std::string skin_loader_config_text() {
    config::Record source = config::Record::object();
    source["name"] = "LocalSkin";
    source["type"] = "LocalSkin";
    config::Record mojang = config::Record::object();
    mojang["name"] = "Mojang";
    mojang["type"] = "MojangAPI";
    config::Record document = config::Record::object();
    document["enable"] = true;
    document["loadlist"] = config::Record::array({source, mojang});
    // Indent 4 with ensure_ascii escapes every non-ASCII character; the dump ends without a
    // newline, and each inner newline becomes kLineEnd below.
    std::string text = document.dump(4, ' ', true);
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += kLineEnd;
        else
            out += c;
    }
    return out;
}

void apply_cosmetics_and_options(const config::Record& config_data, const std::string& mc_dir,
                                 const std::string& version, const LogCallback& log) {
    fs::path game = utf8_path(mc_dir);
    // Each step catches its own failure, so an unreadable options.txt does not stop the skin
    // files.
    enable_resource_packs(game, version, log);
    write_skin_loader_files(config_data, game, log);
}

}  // namespace norvane::engine
