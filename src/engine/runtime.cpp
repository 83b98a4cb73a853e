/*
 * Turns the Java runtime list and a runtime's file manifest into a RuntimePlan of absolute
 * directories, files and links under a chosen root. It also maps systems onto platform keys and
 * install folders. plan_runtime_files reads the manifest twice: the first pass collects link and
 * file names, so the second pass can refuse entries nested under either before building each entry
 * through plan_file or resolve_link. text_member and size_member treat absent or null members as
 * empty, and throw InstallError for any other wrong type. The last two functions act on disk once
 * the files are written.
 */
#include "engine/runtime.h"

#include <set>

#include "engine/errors.h"
#include "engine/inherit.h"
#include "engine/safe_path.h"

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

[[noreturn]] void invalid(const std::string& detail) {
    throw InstallError("Invalid Java runtime manifest: " + detail);
}

std::string text_member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        invalid("\"" + std::string(key) + "\" is not text");
    return it->get<std::string>();
}

std::optional<std::uint64_t> size_member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // Only non-negative integers count as a size, so a negative or fractional number is refused.
    if (!it->is_number_unsigned())
        invalid("\"" + std::string(key) + "\" is not a size");
    return it->get<std::uint64_t>();
}

// Endpoint rewriting happens before the http(s) check, so the check applies to the address that is
// actually fetched.
std::string web_url(const std::string& url, const config::Endpoints& endpoints) {
    return require_web_url(endpoints.rewrite_url(url), "Java runtime address");
}

RuntimeFile plan_file(const std::string& name, const Json& entry, const fs::path& root,
                      const config::Endpoints& endpoints) {
    const Json* downloads = entry.contains("downloads") ? &entry["downloads"] : nullptr;
    // A missing or non-object downloads or raw member makes the whole manifest invalid, while the
    // lzma form is optional.
    if (!downloads || !downloads->is_object() || !downloads->contains("raw") ||
        !(*downloads)["raw"].is_object())
        invalid("file " + name + " has no raw download");
    const Json& raw = (*downloads)["raw"];
    RuntimeFile file;
    file.path = root / safe_relative_path(name, "Java runtime file");
    file.url = web_url(text_member(raw, "url"), endpoints);
    file.sha1 = text_member(raw, "sha1");
    file.size = size_member(raw, "size");
    if (downloads->contains("lzma") && (*downloads)["lzma"].is_object()) {
        const Json& lzma = (*downloads)["lzma"];
        file.lzma_url = web_url(text_member(lzma, "url"), endpoints);
        file.lzma_sha1 = text_member(lzma, "sha1");
        file.lzma_size = size_member(lzma, "size");
    }
    auto executable = entry.find("executable");
    // Only a JSON true marks a file executable; a string or an absent value leaves it false.
    file.executable =
        executable != entry.end() && executable->is_boolean() && executable->get<bool>();
    return file;
}

[[noreturn]] void refuse_link(const std::string& name, const std::string& target,
                              const std::string& why) {
    throw UnsafeDocumentError("Java runtime link \"" + name + "\" -> \"" + target +
                              "\" is refused: " + why);
}

// The path a link's target names, relative to the runtime folder, walked component by
// component from the link's folder.
fs::path resolve_link(const std::string& name, const std::string& target,
                      const std::set<std::string>& links) {
    // Refuses empty targets, a leading slash, and any colon or backslash, which covers absolute
    // Unix, drive-letter and Windows-style paths.
    if (target.empty() || target.front() == '/' || target.find_first_of(":\\") != std::string::npos)
        refuse_link(name, target, "only relative targets inside the runtime are followed");
    for (char c : target) {
        // Bytes below 0x20 and DEL are refused; bytes of 0x80 and above, as in UTF-8 text, pass.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            refuse_link(name, target, "it contains control characters");
    }
    std::vector<std::string> at;  // the folder walked so far
    // Seeds the walk with the link's own folders and leaves out its file name: for the name
    // "bin/java", at holds ["bin"].
    for (std::size_t start = 0, slash = name.find('/'); slash != std::string::npos;
         start = slash + 1, slash = name.find('/', start))
        at.push_back(name.substr(start, slash - start));
    std::size_t start = 0;
    // Each pass takes the text up to the next slash or the end. Empty and "." parts are skipped,
    // so "a//./b" walks the same as "a/b", and a trailing slash yields only a skipped empty part.
    while (start <= target.size()) {
        std::size_t end = std::min(target.find('/', start), target.size());
        std::string part = target.substr(start, end - start);
        bool last = end == target.size();
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Climbing above the link's own folder is allowed, as long as the walk never rises
            // above the runtime root.
            if (at.empty())
                refuse_link(name, target, "it leaves the runtime folder");
            at.pop_back();
        } else {
            at.push_back(part);
        }
        // Every intermediate prefix is checked against the manifest's links, because the OS would
        // resolve the later parts from that link's target. The last component may itself be a
        // link. Example: link "bin/java" with target "../lib/x" walks [bin] → [] → [lib] → [lib,
        // x], and it is refused if "lib" is a link.
        if (!last && !at.empty()) {
            std::string walked;
            for (const std::string& component : at)
                walked += (walked.empty() ? "" : "/") + component;
            if (links.contains(walked))
                refuse_link(name, target, "it passes through another link");
        }
    }
    // The result is relative; plan_runtime_files joins it to the root.
    fs::path resolved;
    for (const std::string& component : at)
        resolved /= utf8_path(component);
    return resolved;
}

}  // namespace

// Any os/arch pair not listed here yields nothing, for example linux with arm64 or osx with x86.
std::optional<std::string> runtime_platform(const TargetSystem& system) {
    if (system.os == "windows") {
        if (system.arch == "x86_64")
            return "windows-x64";
        if (system.arch == "x86")
            return "windows-x86";
        if (system.arch == "arm64")
            return "windows-arm64";
    } else if (system.os == "osx") {
        if (system.arch == "x86_64")
            return "mac-os";
        if (system.arch == "arm64")
            return "mac-os-arm64";
    } else if (system.os == "linux") {
        if (system.arch == "x86_64")
            return "linux";
        if (system.arch == "x86")
            return "linux-i386";
    }
    return std::nullopt;
}

fs::path runtime_dir(const GameLayout& layout, const std::string& component,
                     const std::string& platform) {
    // Both names are checked as single components first, so neither can add or climb folders when
    // joined.
    require_path_component(component, "Java runtime name");
    require_path_component(platform, "Java runtime platform");
    return layout.root() / "runtime" / utf8_path(component) / utf8_path(platform) /
           utf8_path(component);
}

fs::path runtime_staging_dir(const GameLayout& layout, const std::string& component,
                             const std::string& platform) {
    fs::path final_dir = runtime_dir(layout, component, platform);
    // The staging folder has the same parent as the final folder, so one rename moves it into
    // place; for example, runtime/jre-legacy/linux/.jre-legacy.installing.
    return final_dir.parent_path() / utf8_path("." + component + ".installing");
}

fs::path runtime_executable(const fs::path& runtime_folder, const TargetSystem& system) {
    if (system.os == "windows")
        return runtime_folder / "bin" / "javaw.exe";
    if (system.os == "osx")
        return runtime_folder / "jre.bundle" / "Contents" / "Home" / "bin" / "java";
    return runtime_folder / "bin" / "java";
}

std::optional<std::string> get_required_runtime(const std::string& version,
                                                const fs::path& minecraft_directory) {
    VersionProfile profile = load_version_profile(GameLayout(minecraft_directory), version);
    // An absent javaVersion and an empty component both give nothing.
    if (!profile.java_version || profile.java_version->component.empty())
        return std::nullopt;
    return profile.java_version->component;
}

std::optional<fs::path> get_runtime_executable_path(const std::string& runtime,
                                                    const fs::path& minecraft_directory,
                                                    const TargetSystem& system) {
    std::optional<std::string> platform = runtime_platform(system);
    if (!platform)
        return std::nullopt;
    // The path is computed whether or not anything is installed there.
    return runtime_executable(runtime_dir(GameLayout(minecraft_directory), runtime, *platform),
                              system);
}

RuntimeManifestRef find_runtime_manifest(const Json& runtime_list, const std::string& platform,
                                         const std::string& component,
                                         const config::Endpoints& endpoints) {
    const std::string unavailable =
        "Java runtime " + component + " is not available for " + platform;
    if (!runtime_list.is_object())
        throw InstallError("Invalid Java runtime list: not a JSON object");
    auto of_platform = runtime_list.find(platform);
    if (of_platform == runtime_list.end() || !of_platform->is_object())
        throw InstallError(unavailable);
    auto entries = of_platform->find(component);
    if (entries == of_platform->end() || !entries->is_array() || entries->empty())
        throw InstallError(unavailable);
    // Only the first entry listed for a component is used; any further entries are ignored.
    const Json& entry = entries->front();
    if (!entry.is_object() || !entry.contains("manifest") || !entry["manifest"].is_object())
        throw InstallError("Invalid Java runtime list: " + component + " has no manifest");
    const Json& manifest = entry["manifest"];
    RuntimeManifestRef ref;
    ref.url = web_url(text_member(manifest, "url"), endpoints);
    ref.sha1 = text_member(manifest, "sha1");
    ref.size = size_member(manifest, "size");
    // version stays empty when the entry has no version object.
    if (entry.contains("version") && entry["version"].is_object())
        ref.version = text_member(entry["version"], "name");
    return ref;
}

RuntimePlan plan_runtime_files(const Json& manifest, const fs::path& root,
                               const config::Endpoints& endpoints) {
    if (!manifest.is_object() || !manifest.contains("files") || !manifest["files"].is_object())
        invalid("no \"files\" object");
    const Json& files = manifest["files"];
    std::set<std::string> links, plain_files;
    // First pass: records which names are links and which are files, so nesting can be checked
    // whatever order the manifest lists its entries in.
    for (const auto& [name, entry] : files.items()) {
        std::string type = entry.is_object() ? entry.value("type", "") : "";
        if (type == "link")
            links.insert(name);
        else if (type == "file")
            plain_files.insert(name);
    }
    RuntimePlan plan;
    for (const auto& [name, entry] : files.items()) {
        if (!entry.is_object())
            invalid("entry " + name + " is not an object");
        // Checks each folder prefix of the name; for "lib/a/b.so" those are "lib" and "lib/a". A
        // prefix that is a link is refused as unsafe, and one that is a file contradicts the
        // manifest.
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            std::string folder = name.substr(0, slash);
            if (links.contains(folder))
                throw UnsafeDocumentError("Java runtime entry \"" + name +
                                          "\" is refused: it lies inside a link");
            if (plain_files.contains(folder))
                invalid("\"" + folder + "\" is listed as a file and as the folder of \"" + name +
                        "\"");
        }
        std::string type = text_member(entry, "type");
        // The path is joined under root only after safe_relative_path accepts the name.
        fs::path path = root / safe_relative_path(name, "Java runtime file");
        if (type == "directory") {
            plan.directories.push_back(path);
        } else if (type == "file") {
            plan.files.push_back(plan_file(name, entry, root, endpoints));
        } else if (type == "link") {
            std::string target = text_member(entry, "target");
            // The manifest's target text is kept for the symbolic link, and the resolved absolute
            // path is kept for the Windows copy.
            plan.links.push_back({path, target, root / resolve_link(name, target, links)});
        } else {
            invalid("entry " + name + " has the unknown type \"" + type + "\"");
        }
    }
    return plan;
}

void mark_runtime_executable(const fs::path& file) {
#ifndef _WIN32
    // Adds execute permission for owner, group and others, and leaves the other permission bits
    // unchanged.
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
#else
    (void)file;
#endif
}

void place_runtime_link(const RuntimeLink& link) {
    // Creates the parent folder first, so a link whose folder is not listed as a directory can
    // still be placed.
    fs::create_directories(link.path.parent_path());
#ifndef _WIN32
    // The symbolic link stores the manifest's relative text, which the OS resolves from the link's
    // own folder.
    fs::create_symlink(utf8_path(link.target), link.path);
#else
    std::error_code ec;
    // A target that is missing or is not a regular file (including one that cannot be read, which
    // sets ec) gets no copy; overwrite_existing replaces an earlier copy.
    if (fs::is_regular_file(link.resolved, ec))
        fs::copy_file(link.resolved, link.path, fs::copy_options::overwrite_existing);
#endif
}

}  // namespace norvane::engine
