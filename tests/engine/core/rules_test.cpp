/*
 * Checks rules_allow, which decides whether a profile entry applies to a TargetSystem and an
 * optional feature map: the last matching rule's action wins, and no rules at all means allowed.
 * It also covers arch_bits, used to fill ${arch} in natives classifiers, and
 * TargetSystem::current.
 */
#include "engine/rules.h"

#include <gtest/gtest.h>

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;

// When rules are present but none matches, the entry is refused: an allow for osx gives false on
// Linux. A later disallow overrides an earlier allow only when it matches.
TEST(Rules, DecideByTheLastMatchingRule) {
    const TargetSystem win10{"windows", "x86_64", "10.0"};
    const TargetSystem win7_32{"windows", "x86", "6.1"};
    const TargetSystem linux = TargetSystem::linux_x64();
    const TargetSystem osx{"osx", "x86_64", "10.5.8"};
    // The cases hold the systems by reference; the systems above outlive the table.
    struct Case {
        const char* rules;
        const TargetSystem& system;
        bool allowed;
    };
    const Case cases[] = {
        {"null", linux, true},
        {"[]", linux, true},
        {R"([{"action": "allow"}])", linux, true},
        {R"([{"action": "allow", "os": {"name": "osx"}}])", linux, false},
        {R"([{"action": "allow", "os": {"name": "osx"}}])", osx, true},
        {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])", osx, false},
        {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])", win10, true},
        // The os version is a pattern searched in the system's version.
        {R"([{"action": "allow", "os": {"name": "windows", "version": "^10\\."}}])", win10, true},
        {R"([{"action": "allow", "os": {"name": "windows", "version": "^10\\."}}])", win7_32,
         false},
        {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx", "version": "^10\\.5\\.\\d$"}}])",
         osx, false},
        {R"([{"action": "allow", "os": {"arch": "x86"}}])", win7_32, true},
        {R"([{"action": "allow", "os": {"arch": "x86"}}])", win10, false},
        // Unknown conditions and broken patterns never match.
        {R"([{"action": "allow", "os": {"name": "linux", "distro": "debian"}}])", linux, false},
        {R"([{"action": "allow", "os": {"version": "(["}}])", linux, false},
        {R"([{"action": "allow", "weather": "sunny"}])", linux, false},
    };
    for (const Case& c : cases) {
        // On failure the message names the rules text and the system.
        EXPECT_EQ(rules_allow(Json::parse(c.rules), c.system), c.allowed)
            << c.rules << " on " << c.system.os << " " << c.system.arch;
    }
}

// A feature condition is met only by the exact wanted value: an absent feature and a false one
// both fail.
TEST(Rules, FeaturesMustHaveTheWantedValue) {
    Json demo = Json::parse(R"([{"action": "allow", "features": {"is_demo_user": true}}])");
    const TargetSystem linux = TargetSystem::linux_x64();
    EXPECT_FALSE(rules_allow(demo, linux));
    EXPECT_FALSE(rules_allow(demo, linux, {{"is_demo_user", false}}));
    EXPECT_TRUE(rules_allow(demo, linux, {{"is_demo_user", true}}));
}

TEST(Rules, ArchBitsFillNativesClassifiers) {
    // x86_64 gives "64" and x86 gives "32".
    EXPECT_EQ(TargetSystem::windows_x64().arch_bits(), "64");
    EXPECT_EQ((TargetSystem{"windows", "x86", "10.0"}).arch_bits(), "32");
}

TEST(Rules, CurrentSystemIsOneRulesKnow) {
    // The detected os follows the build platform, and its version is never empty.
    TargetSystem now = TargetSystem::current();
#ifdef _WIN32
    EXPECT_EQ(now.os, "windows");
#else
    EXPECT_EQ(now.os, "linux");
#endif
    EXPECT_FALSE(now.os_version.empty());
}

}  // namespace
}  // namespace norvane::engine
