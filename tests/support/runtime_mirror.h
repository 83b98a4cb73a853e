// Mojang's Java runtime distribution on a game mirror: the real runtime list and a runtime
// whose file manifest has the real shape (entries taken from the real manifest of Linux
// java-runtime-delta 21.0.3: folders, executable and plain files with raw and, where the real
// one has it, LZMA downloads, and a link) while the contents are ours: bin/java is a small
// shell script that runs the machine's own JVM, the other files are short texts. Digests and
// sizes are rewritten to match, and the list's entries for the chosen components on the chosen
// platform point at that manifest.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/game_mirror.h"

namespace norvane::test {

struct RuntimeMirrorOptions {
    std::vector<std::string> components = {"java-runtime-gamma", "jre-legacy"};
    std::string platform = "linux";
    // Changes the manifest after its files are served (hostile or broken entries).
    std::function<void(nlohmann::ordered_json& manifest)> edit_manifest;
};

struct RuntimeMirror {
    nlohmann::ordered_json manifest;           // as served
    std::map<std::string, std::string> files;  // name in the runtime -> contents
    std::map<std::string, std::string> links;  // name -> target
    std::vector<std::string> executables;      // names of executable files
    std::vector<std::string> directories;
    std::vector<std::string> lzma_urls;      // mirror addresses of the compressed forms
    std::vector<std::string> raw_only_urls;  // mirror addresses of files without one
};

// Adds the runtime list and the runtime to `mirror`.
RuntimeMirror serve_java_runtime(GameMirror& mirror, const RuntimeMirrorOptions& options = {});

// The runtime list's address (public form).
std::string runtime_list_public_url();

// An LZMA-alone (.lzma) stream of `bytes`.
std::string lzma_compress(const std::string& bytes);

}  // namespace norvane::test
