/*
 * Parses a version profile JSON document into a VersionProfile. Reader wraps member access in
 * typed getters that throw InstallError prefixed with "Invalid version profile <id>", and treats
 * null members as absent. parse_version_profile reads the plain top-level members, then downloads,
 * asset index and logging, each library, and javaVersion. It keeps the whole document in json.
 * read_json_file loads a file with a byte cap and turns read and parse failures into InstallError
 * naming the file.
 */
#include "engine/profile.h"

#include "config/json_document.h"
#include "engine/document_limits.h"
#include "engine/errors.h"
#include "engine/safe_path.h"

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;

// Reads members of one document, naming the document in every failure.
class Reader {
  public:
    explicit Reader(std::string context) : context_(std::move(context)) {}

    [[noreturn]] void fail(const std::string& detail) const {
        throw InstallError(context_ + ": " + detail);
    }

    // A non-object parent fails. An absent member and a null member both give nullptr, so optional
    // members may be written as null.
    const Json* member(const Json& object, const char* key) const {
        if (!object.is_object())
            fail("expected an object holding \"" + std::string(key) + "\"");
        auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    }

    // A missing optional member reads as empty text. A present member that is not a string fails
    // even when optional.
    std::string text(const Json& object, const char* key, bool required = false) const {
        const Json* value = member(object, key);
        if (!value) {
            if (required)
                fail("missing \"" + std::string(key) + "\"");
            return {};
        }
        if (!value->is_string())
            fail("\"" + std::string(key) + "\" is not text");
        return value->get<std::string>();
    }

    // Accepts unsigned numbers and signed integers of at least zero, so -1 and 12.5 both fail as
    // "is not a size".
    std::optional<std::uint64_t> size(const Json& object, const char* key) const {
        const Json* value = member(object, key);
        if (!value)
            return std::nullopt;
        if (!value->is_number_unsigned() && !(value->is_number_integer() && *value >= 0)) {
            // Appended: mingw-w64's gcc 12 takes "\"" + key for an out-of-bounds copy.
            std::string message = "\"";
            message.append(key).append("\" is not a size");
            fail(message);
        }
        return value->get<std::uint64_t>();
    }

    // All four members are optional, so an entry with no url reads as nothing to fetch rather than
    // as an error.
    FileDownload download(const Json& object) const {
        return {text(object, "path"), text(object, "url"), text(object, "sha1"),
                size(object, "size")};
    }

  private:
    std::string context_;
};

// Each value must be text; a classifier given as a number or an object stops the whole parse.
std::map<std::string, std::string> text_map(const Reader& r, const Json& object) {
    if (!object.is_object())
        r.fail("\"natives\" is not an object");
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string())
            r.fail("natives classifier of \"" + key + "\" is not text");
        result[key] = value.get<std::string>();
    }
    return result;
}

Library parse_library(const Reader& r, const Json& entry) {
    Library lib;
    lib.name = r.text(entry, "name", true);
    // Rules are stored unevaluated and judged later against the target system.
    if (const Json* rules = r.member(entry, "rules"))
        lib.rules = *rules;
    // has_downloads is set even when downloads holds neither artifact nor classifiers, which stops
    // planning from falling back to the maven path.
    if (const Json* downloads = r.member(entry, "downloads")) {
        lib.has_downloads = true;
        if (const Json* artifact = r.member(*downloads, "artifact"))
            lib.artifact = r.download(*artifact);
        if (const Json* classifiers = r.member(*downloads, "classifiers")) {
            if (!classifiers->is_object())
                r.fail("\"classifiers\" of " + lib.name + " is not an object");
            // Each classifier value goes through download, so a value that is not an object fails
            // in member.
            for (const auto& [key, value] : classifiers->items())
                lib.classifiers[key] = r.download(value);
        }
    }
    if (const Json* natives = r.member(entry, "natives"))
        lib.natives = text_map(r, *natives);
    if (const Json* extract = r.member(entry, "extract")) {
        if (const Json* exclude = r.member(*extract, "exclude")) {
            if (!exclude->is_array())
                r.fail("\"extract.exclude\" of " + lib.name + " is not a list");
            for (const Json& prefix : *exclude) {
                if (!prefix.is_string())
                    r.fail("an exclude of " + lib.name + " is not text");
                lib.extract_exclude.push_back(prefix.get<std::string>());
            }
        }
    }
    // These are read for every library, including those with "downloads", where planning ignores
    // them.
    lib.url = r.text(entry, "url");
    lib.sha1 = r.text(entry, "sha1");
    lib.size = r.size(entry, "size");
    return lib;
}

void parse_downloads_and_assets(const Reader& r, const Json& doc, VersionProfile& p) {
    if (const Json* downloads = r.member(doc, "downloads")) {
        if (const Json* client = r.member(*downloads, "client"))
            p.client = r.download(*client);
    }
    if (const Json* index = r.member(doc, "assetIndex")) {
        // id and url are required once assetIndex is present; sha1 and size are not.
        p.asset_index = AssetIndexRef{r.text(*index, "id", true), r.text(*index, "url", true),
                                      r.text(*index, "sha1"), r.size(*index, "size")};
    }
    if (const Json* logging = r.member(doc, "logging")) {
        if (const Json* client = r.member(*logging, "client")) {
            // A present logging.client must carry a file, and that file must have an id.
            const Json* file = r.member(*client, "file");
            if (!file)
                r.fail("\"logging.client\" has no \"file\"");
            p.logging = LoggingConfig{r.text(*client, "argument"), r.text(*client, "type"),
                                      r.text(*file, "id", true), r.download(*file)};
        }
    }
}

}  // namespace

VersionProfile parse_version_profile(const Json& doc) {
    // The id is read loosely first so the error context can name the profile even in a malformed
    // document; the strict read below still requires it.
    std::string id = doc.is_object() && doc.contains("id") && doc["id"].is_string()
                         ? doc["id"].get<std::string>()
                         : std::string("(no id)");
    Reader r("Invalid version profile " + id);
    if (!doc.is_object())
        r.fail("not a JSON object");
    VersionProfile p;
    p.id = r.text(doc, "id", true);
    p.type = r.text(doc, "type");
    p.inherits_from = r.text(doc, "inheritsFrom");
    p.jar = r.text(doc, "jar");
    p.main_class = r.text(doc, "mainClass");
    p.assets = r.text(doc, "assets");
    p.minecraft_arguments = r.text(doc, "minecraftArguments");
    if (const Json* arguments = r.member(doc, "arguments"))
        p.arguments = *arguments;
    parse_downloads_and_assets(r, doc, p);
    if (const Json* libraries = r.member(doc, "libraries")) {
        if (!libraries->is_array())
            r.fail("\"libraries\" is not a list");
        for (const Json& entry : *libraries)
            p.libraries.push_back(parse_library(r, entry));
    }
    if (const Json* java = r.member(doc, "javaVersion")) {
        const Json* major = r.member(*java, "majorVersion");
        // A present majorVersion must be an integer; an absent one reads as 0.
        if (major && !major->is_number_integer())
            r.fail("\"javaVersion.majorVersion\" is not a number");
        p.java_version = JavaVersion{r.text(*java, "component"), major ? major->get<int>() : 0};
    }
    // The whole document is kept so a child profile can later be merged onto its parent and parsed
    // again.
    p.json = doc;
    return p;
}

template <class Document>
Document read_json_file(const std::filesystem::path& file, std::uint64_t max_bytes) {
    const std::string cannot = "Cannot read " + path_utf8(file);
    try {
        return config::parse_json_document<Document>(config::read_document_file(file, max_bytes));
    } catch (const config::DocumentRefused& e) {
        throw InstallError(cannot + ": " + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw InstallError(cannot + ": " + e.what());
    } catch (const std::runtime_error&) {
        throw InstallError(cannot);
    }
}

// These explicit instantiations match the extern declarations in the header, so other files link
// against them instead of instantiating the template themselves.
template nlohmann::json read_json_file<nlohmann::json>(const std::filesystem::path&, std::uint64_t);
template Json read_json_file<Json>(const std::filesystem::path&, std::uint64_t);

VersionProfile read_version_profile(const std::filesystem::path& file) {
    // The default template argument reads the file as ordered_json, the type parse_version_profile
    // takes.
    return parse_version_profile(read_json_file(file, kMaxVersionProfile));
}

}  // namespace norvane::engine
