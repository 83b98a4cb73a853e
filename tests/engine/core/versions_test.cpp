/*
 * Tests how the engine reads version lists: the launcher manifest fixture yields release ids and
 * full records in manifest order, and a manifest missing required fields raises InstallError. The
 * InstalledVersions fixture gives each test its own temporary game root, named after the run's
 * random seed and the test name. It removes that root before and after the test. Its write helper
 * creates any missing parent folders, so a test can lay out profile files anywhere under versions.
 */
#include "engine/versions.h"
#include "engine/errors.h"
#include "engine/safe_path.h"

#include <gtest/gtest.h>

#include <fstream>

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

TEST(VersionManifest, ReleasesInManifestOrder) {
    std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/mojang/version_manifest_v2.json");
    Json manifest = Json::parse(in);
    std::vector<std::string> releases = release_ids(manifest);
    // There are 102 release ids out of the 907 records checked below: release_ids leaves out
    // snapshots and other types, while parse_version_manifest keeps every record.
    ASSERT_EQ(releases.size(), 102u);
    EXPECT_EQ(releases.front(), "26.2");
    EXPECT_EQ(releases.back(), "1.0");
    auto records = parse_version_manifest(manifest);
    ASSERT_EQ(records.size(), 907u);
    EXPECT_EQ(records[0].id, "26.3-snapshot-9");
    EXPECT_EQ(records[0].type, "snapshot");
    EXPECT_EQ(records[0].sha1, "cc88c84a24aa6e73ec4b0c7b2237a36056b23563");
}

TEST(VersionManifest, OnlyTheRecordsThatMatterMustBeComplete) {
    // A snapshot without an id is not looked at; a record without a type, or a release
    // without an id, makes the list unreadable.
    EXPECT_EQ(release_ids(Json::parse(R"({"versions": [{"type": "snapshot"},
                                          {"id": "1.0", "type": "release"}]})")),
              std::vector<std::string>{"1.0"});
    // An empty versions array is not an error; it simply yields no releases.
    EXPECT_TRUE(release_ids(Json::parse(R"({"versions": []})")).empty());
    for (const char* bad :
         {R"({"versions": [{"id": "1.0"}]})", R"({"versions": [{"type": "release"}]})",
          R"({"latest": {}})", R"([])"}) {
        // Streaming the document after the assertion shows which input failed to throw.
        EXPECT_THROW(release_ids(Json::parse(bad)), InstallError) << bad;
    }
}

class InstalledVersions : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("norvane_installed_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run with the same seed and test name left, so the first call
        // below really sees no game folder.
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(const std::string& relative, const std::string& text) {
        fs::path file = root_ / utf8_path(relative);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    fs::path root_;
};

TEST_F(InstalledVersions, EveryReadableProfileOfTheVersionsFolder) {
    EXPECT_TRUE(get_installed_versions(root_).empty());  // no game folder at all
    write("versions/1.20.1/1.20.1.json", R"({"id": "1.20.1", "type": "release"})");
    write("versions/fabric-loader-0.15.11-1.20.1/fabric-loader-0.15.11-1.20.1.json",
          R"({"id": "fabric-loader-0.15.11-1.20.1", "inheritsFrom": "1.20.1"})");
    write("versions/1.8.9/1.8.9.jar", "client only, the profile is missing");
    write("versions/1.12.2/1.12.2.json", R"({"id": "1.12)");  // cut short
    write("versions/1.12.2/1.12.2.json.part", "{}");
    write("versions/stray.json", "{}");
    // Only the two complete profiles named after their folders count. A jar without a profile, a
    // truncated profile (even with a .part file beside it) and a json lying directly under
    // versions are all skipped.
    auto installed = get_installed_versions(root_);
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0].id, "1.20.1");
    EXPECT_EQ(installed[0].type, "release");
    EXPECT_EQ(installed[1].id, "fabric-loader-0.15.11-1.20.1");
    // A profile without a type field reads as an empty type rather than an error, unlike a
    // manifest record without a type.
    EXPECT_EQ(installed[1].type, "");
}

}  // namespace
}  // namespace norvane::engine
