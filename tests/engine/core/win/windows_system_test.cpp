// The engine core on Windows itself (wine, set to Windows 10, in the test run): the running
// system is recognised, and the rules of real profiles pick its natives and arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/plan.h"
#include "engine/profile.h"
#include "engine/rules.h"
#include "engine/safe_path.h"

namespace norvane::engine {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

VersionProfile fixture_profile(const std::string& id) {
    return read_version_profile(
        utf8_path(std::string(NORVANE_FIXTURES_DIR) + "/mojang/versions/" + id + ".json"));
}

// The values of the profile's JVM arguments whose rules allow them on `system`.
std::vector<std::string> jvm_arguments(const VersionProfile& profile, const TargetSystem& system) {
    std::vector<std::string> values;
    for (const nlohmann::ordered_json& entry : profile.arguments["jvm"]) {
        if (entry.is_string()) {
            values.push_back(entry.get<std::string>());
        } else if (rules_allow(entry["rules"], system)) {
            const nlohmann::ordered_json& value = entry["value"];
            if (value.is_string())
                values.push_back(value.get<std::string>());
            for (const nlohmann::ordered_json& item :
                 value.is_array() ? value : nlohmann::ordered_json::array())
                values.push_back(item.get<std::string>());
        }
    }
    return values;
}

// The library paths a plan for `system` fetches.
std::vector<std::string> planned_libraries(const std::string& id, const TargetSystem& system) {
    GameLayout layout("game");
    VersionFiles files =
        plan_version_files(fixture_profile(id), id, layout, system, config::load_endpoints(""));
    std::vector<std::string> paths;
    for (const FileSpec& file : files.downloads)
        paths.push_back(path_utf8(file.path.lexically_relative(layout.libraries_dir())));
    return paths;
}

TEST(EngineOnWindows, RunningSystemIsWindows10OnX64) {
    TargetSystem now = TargetSystem::current();
    EXPECT_EQ(now.os, "windows");
    EXPECT_EQ(now.arch, "x86_64");
    EXPECT_EQ(now.arch_bits(), "64");
    EXPECT_THAT(now.os_version, ::testing::StartsWith("10."));
}

TEST(EngineOnWindows, ProfileRulesPickTheWindowsArguments) {
    std::vector<std::string> args =
        jvm_arguments(fixture_profile("1.18.2"), TargetSystem::current());
    EXPECT_THAT(args, Contains("-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_"
                               "minecraft.exe.heapdump"));
    EXPECT_THAT(args, Contains("-Dos.name=Windows 10"));       // the version rule "^10\."
    EXPECT_THAT(args, Not(Contains("-XstartOnFirstThread")));  // macOS only
    EXPECT_THAT(args, Not(Contains("-Xss1M")));                // 32-bit only
}

TEST(EngineOnWindows, ProfileRulesPickTheWindowsNatives) {
    const TargetSystem now = TargetSystem::current();
    // Classifiers (1.8.9): the Windows jars, with ${arch} = 64.
    std::vector<std::string> old_natives = planned_libraries("1.8.9", now);
    EXPECT_THAT(old_natives,
                Contains(HasSubstr("lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar")));
    EXPECT_THAT(old_natives, Contains(HasSubstr("twitch-platform-6.5-natives-windows-64.jar")));
    // Rule-guarded natives libraries (1.20.1): the Windows ones only.
    std::vector<std::string> new_natives = planned_libraries("1.20.1", now);
    EXPECT_THAT(new_natives, Contains(HasSubstr("lwjgl-3.3.1-natives-windows.jar")));
    for (const std::string& path : {std::string("natives-linux"), std::string("natives-macos")}) {
        EXPECT_THAT(new_natives, Not(Contains(HasSubstr(path))));
        EXPECT_THAT(old_natives, Not(Contains(HasSubstr(path))));
    }
    EXPECT_THAT(old_natives, Not(Contains(HasSubstr("natives-osx"))));
}

}  // namespace
}  // namespace norvane::engine
