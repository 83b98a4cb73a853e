#include "net/download.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "net/hash.h"
#include "support/http_server.h"

namespace norvane::net {
namespace {

namespace fs = std::filesystem;
using norvane::test::Faults;
using norvane::test::HttpRequest;
using norvane::test::HttpResponse;
using norvane::test::HttpServer;
using namespace std::chrono_literals;

// Deterministic contents of a named file: size bytes derived from the name.
std::string contents(const std::string& name, std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 2166136261u;
    for (char c : name)
        x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file below the folder, as paths relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file())
            out.push_back(fs::relative(e.path(), dir).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A mirror serving named files under /files/ and a fresh target folder.
class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("norvane_download_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        files_route_ = server_.route_prefix("GET", "/files/", [this](const HttpRequest& r) {
            std::string name = r.path.substr(7);
            auto it = served_.find(name);
            if (it == served_.end())
                return HttpResponse::text(404, "not found");
            return HttpResponse::text(200, it->second, "application/octet-stream");
        });
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Serves a file and returns the item that fetches it into the target folder.
    DownloadItem serve(const std::string& name, std::size_t size) {
        served_[name] = contents(name, size);
        return DownloadItem{.url = server_.url("/files/" + name),
                            .path = dir_ / name,
                            .sha1 = sha1_hex(served_[name]),
                            .size = size};
    }

    DownloadOptions quick_options() const {
        DownloadOptions o;
        o.retry_delay = 10ms;
        o.stall_timeout = 2000ms;
        return o;
    }

    HttpServer server_;
    HttpServer::RouteId files_route_ = 0;
    std::map<std::string, std::string> served_;
    fs::path dir_;
};

TEST_F(DownloadTest, FetchesVerifiesAndReusesPresentFiles) {
    std::vector<DownloadItem> items{serve("a/one.bin", 10), serve("b/c/two.bin", 70000),
                                    serve("empty.bin", 0)};
    items.push_back(items[0]);  // the same target twice is fetched once
    std::vector<DownloadProgress> seen;
    DownloadOptions options = quick_options();
    options.on_progress = [&](const DownloadProgress& p) { seen.push_back(p); };
    download_all(items, options);

    EXPECT_EQ(files_below(dir_),
              (std::vector<std::string>{"a/one.bin", "b/c/two.bin", "empty.bin"}));
    for (const auto& [name, body] : served_)
        EXPECT_EQ(read_file(dir_ / name), body) << name;
    EXPECT_EQ(server_.request_count(), 3u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().files_done, 3u);
    EXPECT_EQ(seen.back().files_total, 3u);
    EXPECT_EQ(seen.back().bytes_done, 70010u);

    download_all(items, options);  // all present and verified: no request
    EXPECT_EQ(server_.request_count(), 3u);

    // A damaged file is fetched again.
    std::ofstream(dir_ / "a/one.bin", std::ios::binary) << "0123456789";
    download_all(items, options);
    EXPECT_EQ(server_.request_count(), 4u);
    EXPECT_EQ(read_file(dir_ / "a/one.bin"), served_["a/one.bin"]);
}

TEST_F(DownloadTest, WithoutHashTheSizeDecides) {
    DownloadItem item = serve("index.json", 300);
    item.sha1 = "";
    download_all({item}, quick_options());
    EXPECT_EQ(read_file(item.path), served_["index.json"]);

    item.size = 299;  // the served size is wrong for this item
    fs::remove(item.path);
    EXPECT_THROW(download_all({item}, quick_options()), DownloadError);
    EXPECT_TRUE(files_below(dir_).empty());
}

TEST_F(DownloadTest, NonHttpAddressesAreRefusedBeforeAnyRequest) {
    DownloadItem good = serve("good.bin", 5);
    DownloadItem bad{.url = "file:///etc/passwd", .path = dir_ / "passwd"};
    try {
        download_all({good, bad}, quick_options());
        FAIL() << "expected a refusal";
    } catch (const DownloadError& e) {
        EXPECT_NE(std::string(e.what()).find("passwd"), std::string::npos) << e.what();
    }
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(DownloadTest, MissingFileFailsNamingFileAndHost) {
    DownloadItem item{.url = server_.url("/files/absent.jar"),
                      .path = dir_ / "absent.jar",
                      .sha1 = sha1_hex("x"),
                      .size = 1};
    try {
        download_all({item}, quick_options());
        FAIL() << "expected a failure";
    } catch (const DownloadError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find(item.path.string()), std::string::npos) << message;
        EXPECT_NE(message.find("127.0.0.1:" + std::to_string(server_.port())), std::string::npos)
            << message;
        EXPECT_NE(message.find("404"), std::string::npos) << message;
    }
    EXPECT_EQ(server_.request_count(), 1u);  // a 404 is not retried
    EXPECT_TRUE(files_below(dir_).empty());
}

}  // namespace
}  // namespace norvane::net
