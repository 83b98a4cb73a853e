// The command line that starts the game: the Java executable, the JVM's arguments, the main
// class and the game's arguments, built from an installed profile and the player's options.
//
//   program     options.executablePath ("java" when it is empty or white space)
//   JVM         the profile's "arguments.jvm" (rules applied), or, for classic profiles (those
//               with "minecraftArguments"), -Djava.library.path=<natives>,
//               -Dminecraft.launcher.brand, -Dminecraft.launcher.version, -cp <class path>
//               followed by any "arguments.jvm" a child profile added; then
//               options.jvmArguments; then the logging argument ("logging.client.argument"
//               with ${path} = assets/log_configs/<file id>) when the profile has one
//   main class  "mainClass"
//   game        "minecraftArguments" split at spaces, then "arguments.game" (rules and
//               features applied; every feature is off: no demo, no custom resolution, no
//               quick play)
//
// Every "${name}" in an argument is replaced by its value in one pass: values are never read
// for placeholders again, so a player name cannot smuggle in another value. Unknown
// placeholders stay as written. The class path lists the libraries that apply on the system
// in profile order, each file once, then the client jar, joined by ':' (';' on Windows).
//
// The first ten elements of the command are written to the launcher's log, so the access token
// is kept out of them: an argument carrying the token that would land there is moved, with its
// option name, to the end of the command (the game reads its options in any order).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/layout.h"
#include "engine/profile.h"
#include "engine/rules.h"

namespace norvane::engine {

// The launch options record: who plays and with which Java.
struct LaunchOptions {
    std::string username;
    std::string uuid;
    std::string token;                      // Minecraft access token; empty for offline play
    std::vector<std::string> jvmArguments;  // e.g. "-Xmx4G", "-Xms4G"
    std::string executablePath;             // empty or white space: "java" from the PATH
    std::string launcherName = "NorvaneClient";
    std::string launcherVersion;  // empty: this build's version
    std::string clientId;         // ${clientid}
    std::string xuid;             // ${auth_xuid}
};

// Replaces every ${name} of `text` found in `values`, in one pass.
std::string fill_placeholders(std::string_view text,
                              const std::map<std::string, std::string>& values);

// The arguments of an "arguments.game" or "arguments.jvm" list: plain texts, and
// {"rules", "value"} entries whose value (a text or a list of texts) applies when their rules
// allow. Throws InstallError for an entry of another shape.
std::vector<std::string> profile_arguments(const nlohmann::ordered_json& list,
                                           const TargetSystem& system,
                                           const Features& features = {});

// ':' or ';' (Windows).
char classpath_separator(const TargetSystem& system);

// The class path entries of a (merged) profile in order: libraries, then the client jar.
std::vector<std::filesystem::path> classpath_entries(const VersionProfile& profile,
                                                     const std::string& version_id,
                                                     const GameLayout& layout,
                                                     const TargetSystem& system);

// The command for the merged profile `profile` installed as `version_id` in the game folder of
// `layout` (best an absolute path: the game starts in that folder). Throws InstallError when
// the profile has no main class.
std::vector<std::string> build_launch_command(const VersionProfile& profile,
                                              const std::string& version_id,
                                              const GameLayout& layout,
                                              const LaunchOptions& options,
                                              const TargetSystem& system);

// The command for the installed version `version` (a release id or a loader profile id) in
// `minecraft_directory`, its parents merged in (load_version_profile).
std::vector<std::string> get_minecraft_command(
    const std::string& version, const std::filesystem::path& minecraft_directory,
    const LaunchOptions& options, const TargetSystem& system = TargetSystem::current());

}  // namespace norvane::engine
