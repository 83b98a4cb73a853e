/*
 * Builds the command line that starts the game from a merged profile and the player's options.
 * placeholder_values computes the value of every ${name} once; jvm_templates and game_templates
 * pick the argument templates (the classic defaults, the profile's lists, or both), and
 * fill_placeholders fills each of them. keep_token_out_of_log then reorders the game arguments so
 * the first ten elements of the command hold no access token. get_minecraft_command is the entry
 * point: it normalizes the game folder and loads the profile with its parents merged, then calls
 * build_launch_command.
 */
#include "engine/launch_command.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "engine/document_limits.h"
#include "engine/errors.h"
#include "engine/inherit.h"
#include "engine/maven.h"
#include "engine/plan.h"
#include "engine/safe_path.h"
#include "norvane/build_settings.h"

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// An argument and whether it carries the access token.
struct Argument {
    std::string text;
    // Set from the template, not the filled text, so an argument whose template names the token is
    // marked even when the token is empty.
    bool secret = false;
};

// The count of leading command elements the launcher logs; command_line_head in
// launch_pipeline.cpp also shows ten, so the two must change together.
constexpr std::size_t kLoggedElements = 10;

// A path as the system writes it, in UTF-8.
std::string native_text(const fs::path& path) {
    // Goes through u8string so folder names outside ASCII reach the command as UTF-8 bytes.
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// ${auth_session} embeds the token as well, so templates naming either placeholder are treated as
// secret.
bool carries_token(std::string_view templ) {
    return templ.find("${auth_access_token}") != std::string_view::npos ||
           templ.find("${auth_session}") != std::string_view::npos;
}

// Runs of spaces give no empty parts: "a  b " yields "a" and "b". An empty text yields nothing, so
// non-classic profiles add no game arguments from here.
std::vector<std::string> split_at_spaces(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// An empty text counts as blank, so both an empty and an all-space executablePath fall back to
// "java".
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Where ${game_assets} points: the copies of a virtual or map_to_resources index, else the
// assets folder itself.
fs::path game_assets_dir(const VersionProfile& profile, const GameLayout& layout) {
    std::string index_id = asset_index_id(profile);
    // An id that is not a single safe path component never builds a path; the plain assets folder
    // is used instead.
    if (!is_safe_path_component(index_id))
        return layout.assets_dir();
    try {
        Json index = read_json_file(layout.asset_index_path(index_id), kMaxAssetIndex);
        // "virtual" is checked before "map_to_resources", so an index that sets both uses the
        // virtual copies.
        if (index.is_object() && index.value("virtual", false) == true)
            return layout.virtual_assets_dir(index_id);
        if (index.is_object() && index.value("map_to_resources", false) == true)
            return layout.resources_dir();
    } catch (const std::exception&) {
        // No readable index: the plain assets folder.
    }
    return layout.assets_dir();
}

// Without a token the session is "-"; with one it is "token:<token>:<uuid>".
std::string auth_session(const LaunchOptions& options) {
    if (options.token.empty())
        return "-";
    return "token:" + options.token + ":" + options.uuid;
}

// Every value is computed here once. fill_placeholders never rescans what it inserts, so a player
// name containing "${auth_access_token}" stays literal text.
std::map<std::string, std::string> placeholder_values(const VersionProfile& profile,
                                                      const std::string& version_id,
                                                      const GameLayout& layout,
                                                      const LaunchOptions& options,
                                                      const TargetSystem& system) {
    // Entries are joined in classpath_entries order: a.jar then b.jar give "a.jar:b.jar" on Linux
    // and "a.jar;b.jar" on Windows.
    std::string separator(1, classpath_separator(system));
    std::string classpath;
    for (const fs::path& entry : classpath_entries(profile, version_id, layout, system))
        classpath += (classpath.empty() ? "" : separator) + native_text(entry);
    std::string index_id = asset_index_id(profile);
    return {
        {"auth_player_name", options.username},
        {"auth_uuid", options.uuid},
        {"auth_access_token", options.token},
        {"auth_session", auth_session(options)},
        {"auth_xuid", options.xuid},
        {"clientid", options.clientId},
        {"user_type", options.token.empty() ? "legacy" : "msa"},
        {"user_properties", "{}"},
        {"version_name", version_id},
        {"version_type", profile.type},
        {"game_directory", native_text(layout.root())},
        {"assets_root", native_text(layout.assets_dir())},
        {"game_assets", native_text(game_assets_dir(profile, layout))},
        {"assets_index_name", index_id},
        {"natives_directory", native_text(layout.natives_dir(version_id))},
        {"library_directory", native_text(layout.libraries_dir())},
        {"launcher_name", options.launcherName},
        {"launcher_version",
         options.launcherVersion.empty() ? build_settings::kVersion : options.launcherVersion},
        {"classpath", classpath},
        {"classpath_separator", separator},
    };
}

bool is_classic(const VersionProfile& profile) {
    return !profile.minecraft_arguments.empty();
}

// Returns a static null Json when arguments is not an object or lacks `kind`. The static object
// keeps the returned reference valid, and callers test it with is_null.
const Json& arguments_list(const VersionProfile& profile, const char* kind) {
    static const Json none;
    if (!profile.arguments.is_object())
        return none;
    auto it = profile.arguments.find(kind);
    return it == profile.arguments.end() ? none : *it;
}

// There are three cases. A non-classic profile with an arguments.jvm list gets only that list. A
// profile without the list gets only the five defaults. A classic profile that also has the list
// (a child adding JVM arguments) gets the defaults followed by the list.
std::vector<std::string> jvm_templates(const VersionProfile& profile, const TargetSystem& system) {
    std::vector<std::string> templates;
    const Json& jvm = arguments_list(profile, "jvm");
    if (is_classic(profile) || jvm.is_null()) {
        templates = {"-Djava.library.path=${natives_directory}",
                     "-Dminecraft.launcher.brand=${launcher_name}",
                     "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"};
        if (jvm.is_null())
            return templates;
    }
    for (std::string& argument : profile_arguments(jvm, system))
        templates.push_back(std::move(argument));
    return templates;
}

std::vector<std::string> game_templates(const VersionProfile& profile, const TargetSystem& system) {
    // The classic text comes first, then any arguments.game list, filtered with default Features.
    std::vector<std::string> templates = split_at_spaces(profile.minecraft_arguments);
    for (std::string& argument : profile_arguments(arguments_list(profile, "game"), system))
        templates.push_back(std::move(argument));
    return templates;
}

// Moves token-carrying game arguments (with the option name before them) out of the first
// kLoggedElements elements of head + game.
void keep_token_out_of_log(std::size_t head_size, std::vector<Argument>& game) {
    // Each pass moves one secret to the end. The guard bounds the loop when a moved argument lands
    // back in the window, as when the game arguments are fewer than the free slots. When head_size
    // already fills the ten slots, nothing moves.
    for (std::size_t guard = 0; guard <= game.size() && head_size < kLoggedElements; ++guard) {
        // The window holds the game arguments that fall among the first ten elements: with a head
        // of 8, that is two.
        std::size_t limit = std::min(game.size(), kLoggedElements - head_size);
        auto it = std::find_if(game.begin(), game.begin() + static_cast<std::ptrdiff_t>(limit),
                               [](const Argument& a) { return a.secret; });
        if (it == game.begin() + static_cast<std::ptrdiff_t>(limit))
            return;
        auto first = it;
        // The option name travels with its value only when it is the element just before it, is
        // not itself secret, and starts with "-".
        if (first != game.begin() && !std::prev(first)->secret &&
            std::prev(first)->text.starts_with("-"))
            --first;
        // With a head of 8, ["--accessToken","TOK","--version","v"] becomes
        // ["--version","v","--accessToken","TOK"]. The next pass finds no secret in the window and
        // returns.
        std::rotate(first, it + 1, game.end());
    }
}

}  // namespace

// Only the source text is scanned. After each placeholder, scanning resumes past its closing
// brace, so appended values are never searched. A "${" with no later "}" ends the scan, and the
// rest is copied as written: "${a}x${b" with a=1 gives "1x${b".
std::string fill_placeholders(std::string_view text,
                              const std::map<std::string, std::string>& values) {
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find("${", at);
        if (open == std::string_view::npos)
            break;
        std::size_t close = text.find('}', open + 2);
        if (close == std::string_view::npos)
            break;
        result.append(text.substr(at, open - at));
        auto value = values.find(std::string(text.substr(open + 2, close - open - 2)));
        if (value == values.end())
            result.append(text.substr(open, close + 1 - open));
        else
            result.append(value->second);
        at = close + 1;
    }
    result.append(text.substr(at));
    return result;
}

std::vector<std::string> profile_arguments(const Json& list, const TargetSystem& system,
                                           const Features& features) {
    std::vector<std::string> arguments;
    // A missing list means no arguments; any other non-list shape rejects the whole profile.
    if (list.is_null())
        return arguments;
    if (!list.is_array())
        throw InstallError("Invalid version profile: an argument list is not a list");
    for (const Json& entry : list) {
        if (entry.is_string()) {
            arguments.push_back(entry.get<std::string>());
            continue;
        }
        if (!entry.is_object() || !entry.contains("value"))
            throw InstallError(
                "Invalid version profile: an argument is neither text nor a "
                "rule-guarded value");
        // A missing "rules" key passes a null Json to rules_allow.
        if (!rules_allow(entry.value("rules", Json()), system, features))
            continue;
        const Json& value = entry["value"];
        if (value.is_string()) {
            arguments.push_back(value.get<std::string>());
            continue;
        }
        if (!value.is_array())
            throw InstallError("Invalid version profile: an argument value is not text");
        // Each part of a list value is added in order; a single non-text part rejects the profile.
        for (const Json& part : value) {
            if (!part.is_string())
                throw InstallError("Invalid version profile: an argument value is not text");
            arguments.push_back(part.get<std::string>());
        }
    }
    return arguments;
}

char classpath_separator(const TargetSystem& system) {
    // Only the exact os name "windows" selects ';'.
    return system.os == "windows" ? ';' : ':';
}

std::vector<fs::path> classpath_entries(const VersionProfile& profile,
                                        const std::string& version_id, const GameLayout& layout,
                                        const TargetSystem& system) {
    std::vector<fs::path> entries;
    // Entries are deduplicated by exact path value. The first occurrence keeps its place, so a
    // library listed twice appears once, in its earlier position.
    std::set<fs::path> seen;
    auto add = [&](fs::path path) {
        if (seen.insert(path).second)
            entries.push_back(std::move(path));
    };
    for (const Library& library : profile.libraries) {
        if (!library_applies(library, system))
            continue;
        if (library.has_downloads && !library.artifact)
            continue;  // natives classifiers only: unpacked, not on the class path
        // Uses the artifact's own path when the profile gives one, else the path derived from the
        // maven name. Either is passed through safe_relative_path before it is joined to the
        // libraries folder.
        std::string relative = library.has_downloads && !library.artifact->path.empty()
                                   ? library.artifact->path
                                   : maven_path(library.name);
        add(layout.libraries_dir() / safe_relative_path(relative, "Library path"));
    }
    // The client jar goes last and passes through the same duplicate check.
    add(client_jar_path(profile, version_id, layout));
    return entries;
}

std::vector<std::string> build_launch_command(const VersionProfile& profile,
                                              const std::string& version_id,
                                              const GameLayout& layout,
                                              const LaunchOptions& options,
                                              const TargetSystem& system) {
    // Checked before anything is computed or read, so a profile without a main class fails first.
    if (profile.main_class.empty())
        throw InstallError("Version " + version_id + " names no main class");
    std::map<std::string, std::string> values =
        placeholder_values(profile, version_id, layout, options, system);

    std::vector<std::string> command;
    command.push_back(blank(options.executablePath) ? "java" : options.executablePath);
    for (const std::string& templ : jvm_templates(profile, system))
        command.push_back(fill_placeholders(templ, values));
    // The player's JVM arguments follow the profile's and are passed through unfilled.
    for (const std::string& argument : options.jvmArguments)
        command.push_back(argument);
    if (profile.logging && !profile.logging->argument.empty()) {
        fs::path config = layout.log_config_path(
            require_path_component(profile.logging->file_id, "Logging configuration id"));
        // Only ${path} is filled here; any other placeholder in the logging argument stays as
        // written.
        command.push_back(
            fill_placeholders(profile.logging->argument, {{"path", native_text(config)}}));
    }
    command.push_back(profile.main_class);

    std::vector<Argument> game;
    for (const std::string& templ : game_templates(profile, system))
        game.push_back({fill_placeholders(templ, values), carries_token(templ)});
    // command.size() counts everything before the game arguments: the program, the JVM arguments
    // and the main class. That number decides how many game arguments fall within the logged ten.
    keep_token_out_of_log(command.size(), game);
    for (Argument& argument : game)
        command.push_back(std::move(argument.text));
    return command;
}

std::vector<std::string> get_minecraft_command(const std::string& version,
                                               const fs::path& minecraft_directory,
                                               const LaunchOptions& options,
                                               const TargetSystem& system) {
    fs::path root = fs::absolute(minecraft_directory).lexically_normal();
    // "/games/mc/" stays "/games/mc/" after lexically_normal, with an empty filename, and becomes
    // "/games/mc". A bare root such as "/" has no relative path and is kept.
    if (root.has_relative_path() && root.filename().empty())
        root = root.parent_path();  // no trailing separator in ${game_directory}
    GameLayout layout(root);
    VersionProfile profile = load_version_profile(layout, version);
    return build_launch_command(profile, version, layout, options, system);
}

}  // namespace norvane::engine
