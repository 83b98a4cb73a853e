/*
 * Builds a small Java runtime on a GameMirror, for tests. serve_java_runtime copies the chosen
 * entries from the real runtime manifest fixture and gives each file new content. It serves the
 * raw form of each file, and also an LZMA form where the real entry has one. Each download entry
 * then gets its digest and size, and an address under the public object host. Finally it serves
 * the manifest, rewritten by any edit hook, and the real runtime list, repointed at that manifest.
 * The returned RuntimeMirror records what a test should expect on disk and on the wire.
 */
#include "support/runtime_mirror.h"

#include <lzma.h>

#include <fstream>
#include <stdexcept>

#include "net/hash.h"
#include "support/test_game.h"

namespace norvane::test {
namespace {

using Json = nlohmann::ordered_json;

// Entries are listed parents before children, and the ordered JSON keeps this order in the served
// manifest.
const std::string kFixtures = NORVANE_FIXTURES_DIR;

// Entries of the real manifest the test runtime keeps.
const char* const kEntries[] = {
    "bin",
    "bin/java",
    "bin/jrunscript",
    "lib",
    "lib/jvm.cfg",
    "legal",
    "legal/java.base",
    "legal/java.base/LICENSE",
    "legal/java.compiler",
    "legal/java.compiler/LICENSE",
};

std::string runtime_content(const std::string& name) {
#ifndef _WIN32  // the Windows tests start a stand-in java.exe, never the runtime's
    // The script puts the JVM path in single quotes, so paths with spaces still work.
    if (name == "bin/java") {
        return "#!/bin/sh\n# The test runtime's java: the machine's own JVM.\nexec '" +
               machine_java().string() + "' \"$@\"\n";
    }
#endif
    return "test runtime file " + name + "\n";
}

// When name holds no slash, rfind returns npos and npos + 1 wraps to 0, giving the whole name;
// "legal/java.base/LICENSE" gives "LICENSE".
std::string basename(const std::string& name) {
    return name.substr(name.rfind('/') + 1);
}

// Serves `bytes` at a piston-data object address and returns the download entry.
Json serve_object(GameMirror& mirror, const std::string& name, const std::string& bytes,
                  std::vector<std::string>& urls) {
    std::string sha1 = net::sha1_hex(bytes);
    // The address embeds the content's own sha1, so equal contents map to the same object address.
    std::string url = "https://piston-data.mojang.com/v1/objects/" + sha1 + "/" + basename(name);
    GameMirror::File file = mirror.add_file(url, bytes);
    urls.push_back(file.url);
    // Digest and size come from the mirror's record, while the url stays in public form so the
    // client under test must map it to the mirror.
    return Json{{"sha1", file.sha1}, {"size", file.size}, {"url", url}};
}

}  // namespace

// The fixed public address under which the runtime list is registered on the mirror.
std::string runtime_list_public_url() {
    return "https://piston-meta.mojang.com/v1/products/java-runtime/"
           "2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
}

std::string lzma_compress(const std::string& bytes) {
    lzma_options_lzma lzma_options;
    if (lzma_lzma_preset(&lzma_options, 6))
        throw std::runtime_error("lzma preset failed");
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &lzma_options) != LZMA_OK)
        throw std::runtime_error("lzma encoder failed");
    // The whole encoding is done in one lzma_code call into a buffer 1024 bytes larger than the
    // input; if the output would not fit, the call cannot reach LZMA_STREAM_END and the function
    // throws.
    std::string out(bytes.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
    stream.avail_in = bytes.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    std::size_t written = out.size() - stream.avail_out;
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END)
        throw std::runtime_error("lzma compression failed");
    out.resize(written);
    return out;
}

RuntimeMirror serve_java_runtime(GameMirror& mirror, const RuntimeMirrorOptions& options) {
    std::ifstream in(kFixtures + "/mojang/runtime/java-runtime-delta.linux.21.0.3.manifest.json");
    Json real = Json::parse(in);
    RuntimeMirror runtime;
    Json files = Json::object();
    for (const char* name : kEntries) {
        // at() throws if the real manifest lacks one of the chosen entries.
        Json entry = real["files"].at(name);
        std::string type = entry["type"];
        if (type == "directory") {
            runtime.directories.push_back(name);
        } else if (type == "link") {
            runtime.links[name] = entry["target"];
        } else {
            std::string bytes = runtime_content(name);
            runtime.files[name] = bytes;
            if (entry.value("executable", false))
                runtime.executables.push_back(name);
            Json& downloads = entry["downloads"];
            std::vector<std::string> raw_urls;
            downloads["raw"] = serve_object(mirror, name, bytes, raw_urls);
            // An entry gets a compressed download only where the real manifest has one; otherwise
            // its raw address goes into raw_only_urls.
            if (downloads.contains("lzma"))
                downloads["lzma"] =
                    serve_object(mirror, name, lzma_compress(bytes), runtime.lzma_urls);
            else
                runtime.raw_only_urls.push_back(raw_urls.back());
        }
        files[name] = entry;
    }
    Json manifest = {{"files", files}};
    // The edit runs before hashing, so the manifest's listed sha1 and size always match the edited
    // text.
    if (options.edit_manifest)
        options.edit_manifest(manifest);
    std::string manifest_text = manifest.dump();
    std::string sha1 = net::sha1_hex(manifest_text);
    std::string manifest_url =
        "https://piston-meta.mojang.com/v1/packages/" + sha1 + "/manifest.json";
    mirror.add_file(manifest_url, manifest_text);

    std::ifstream list_in(kFixtures + "/mojang/runtime/all.json");
    Json list = Json::parse(list_in);
    for (const std::string& component : options.components) {
        // at() throws for an unknown platform or component; only the first entry of each component
        // is repointed.
        Json& entries = list.at(options.platform).at(component);
        if (entries.empty())
            throw std::runtime_error("Runtime mirror: no " + component + " for " +
                                     options.platform);
        entries[0]["manifest"] = {
            {"sha1", sha1}, {"size", manifest_text.size()}, {"url", manifest_url}};
    }
    mirror.add_file(runtime_list_public_url(), list.dump());
    runtime.manifest = std::move(manifest);
    return runtime;
}

}  // namespace norvane::test
