/*
 * Loads a version profile by following its "inheritsFrom" chain through installed profile files,
 * then parses the merged document. load_merged_document recurses to the root first, so each child
 * is merged onto an already merged parent. The shared chain vector records the ids visited, both
 * to catch loops and to cap depth. merge_profile_documents applies a rule per member: libraries by
 * identity, argument lists appended, jar defaulted, anything else replaced.
 */
#include "engine/inherit.h"

#include <set>
#include <vector>

#include "engine/document_limits.h"
#include "engine/errors.h"
#include "engine/maven.h"
#include "engine/safe_path.h"

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;

// The chain check throws once 8 ids are held, so a profile plus at most 7 ancestors loads.
constexpr int kMaxDepth = 8;

// The identity of a library entry: group, artifact and classifier of its name.
std::string library_identity(const Json& library) {
    // Entries without a text name get an empty identity; merged_libraries always keeps such parent
    // entries.
    if (!library.is_object() || !library.contains("name") || !library["name"].is_string())
        return {};
    const std::string& name = library["name"].get_ref<const std::string&>();
    try {
        // The version is left out, so a child's newer release of a library displaces the parent's
        // older one.
        MavenCoordinate c = parse_maven_coordinate(name);
        return c.group + ":" + c.artifact + ":" + c.classifier;
    } catch (const InstallError&) {
        // Text that is not a coordinate is its own identity, so only identical names replace each
        // other.
        return name;
    }
}

// Every child entry is kept in order, duplicates among the child's own entries included.
Json merged_libraries(const Json& child, const Json& parent) {
    Json result = Json::array();
    std::set<std::string> taken;
    if (child.is_array()) {
        for (const Json& library : child) {
            taken.insert(library_identity(library));
            result.push_back(library);
        }
    }
    if (parent.is_array()) {
        for (const Json& library : parent) {
            std::string identity = library_identity(library);
            if (identity.empty() || !taken.contains(identity))
                result.push_back(library);
        }
    }
    return result;
}

Json merged_arguments(const Json& child, const Json& parent) {
    // Starting from the parent's object puts the parent's arguments ahead of the child's.
    Json result = parent.is_object() ? parent : Json::object();
    if (!child.is_object())
        return result;
    for (const auto& [kind, list] : child.items()) {
        Json& target = result[kind];
        if (target.is_array() && list.is_array()) {
            for (const Json& argument : list)
                target.push_back(argument);
        } else {
            // When either side is not a list (for instance the parent has no "jvm"), the child's
            // value replaces it.
            target = list;
        }
    }
    return result;
}

bool has_member(const Json& document, const char* key) {
    // A member set to null counts as absent.
    return document.is_object() && document.contains(key) && !document[key].is_null();
}

}  // namespace

Json merge_profile_documents(const Json& child, const Json& parent) {
    if (!child.is_object() || !parent.is_object())
        throw InstallError("Cannot merge version profiles: a profile is not a JSON object");
    Json merged = parent;
    for (const auto& [key, value] : child.items()) {
        if (key == "libraries" || key == "arguments" || key == "inheritsFrom")
            continue;
        merged[key] = value;
    }
    // Written only when one side has the member, so a profile without libraries gains no empty
    // list.
    if (has_member(child, "libraries") || has_member(parent, "libraries"))
        merged["libraries"] =
            merged_libraries(child.value("libraries", Json()), parent.value("libraries", Json()));
    if (has_member(child, "arguments") || has_member(parent, "arguments"))
        merged["arguments"] =
            merged_arguments(child.value("arguments", Json()), parent.value("arguments", Json()));
    // A loader profile inheriting "1.20.1" with no jar anywhere gets jar "1.20.1".
    if (!has_member(child, "jar") && !has_member(parent, "jar") && has_member(parent, "id"))
        merged["jar"] = parent["id"];
    // Needed because a root document can still carry a null or empty "inheritsFrom".
    merged.erase("inheritsFrom");
    return merged;
}

namespace {

Json load_merged_document(const GameLayout& layout, const std::string& version_id,
                          std::vector<std::string>& chain) {
    require_path_component(version_id, "Version id");
    for (const std::string& seen : chain) {
        // For A inheriting B inheriting A, the chain is [A, B] when A comes round again, and this
        // throws.
        if (seen == version_id)
            throw InstallError("Version " + chain.front() + " inherits from itself through " +
                               version_id);
    }
    if (chain.size() >= kMaxDepth)
        throw InstallError("Version " + chain.front() + " inherits through too many profiles");
    chain.push_back(version_id);

    std::filesystem::path file = layout.profile_path(version_id);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw InstallError("Version " + version_id + " is not installed");
    Json document = read_json_file(file, kMaxVersionProfile);
    if (!document.is_object())
        throw InstallError("Invalid version profile " + version_id + ": not a JSON object");
    auto parent = document.find("inheritsFrom");
    // A null or empty parent marks the root, which is returned unmerged.
    if (parent == document.end() || parent->is_null() ||
        (parent->is_string() && parent->get_ref<const std::string&>().empty()))
        return document;
    if (!parent->is_string())
        throw InstallError("Invalid version profile " + version_id +
                           ": \"inheritsFrom\" is not text");
    Json parent_document = load_merged_document(layout, parent->get<std::string>(), chain);
    return merge_profile_documents(document, parent_document);
}

}  // namespace

VersionProfile load_version_profile(const GameLayout& layout, const std::string& version_id) {
    // Each load starts with an empty chain, so calls share no state.
    std::vector<std::string> chain;
    return parse_version_profile(load_merged_document(layout, version_id, chain));
}

}  // namespace norvane::engine
