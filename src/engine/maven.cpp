/*
 * Turns a library's maven coordinate text into the path of its file in a repository.
 * parse_maven_coordinate strips an "@extension" suffix, splits the rest on colons with split, and
 * fills a MavenCoordinate whose extension stays "jar" when no suffix is given. path() then builds
 * the folders and the file name from those fields. maven_path chains the two and lets a caller put
 * in a natives classifier.
 */
#include "engine/maven.h"

#include "engine/errors.h"

#include <algorithm>
#include <vector>

namespace norvane::engine {
namespace {

// Empty pieces are kept, so "a::b" gives three parts with an empty middle one and "" gives a
// single empty part. On the last piece end is npos, and substr clamps the wrapped length to the
// rest of the text.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string MavenCoordinate::path() const {
    std::string group_path = group;
    // Dots of the group become folders: "org.lwjgl" becomes "org/lwjgl".
    std::replace(group_path.begin(), group_path.end(), '.', '/');
    std::string file = artifact + "-" + version;
    if (!classifier.empty())
        file += "-" + classifier;
    // "org.lwjgl:lwjgl:3.3.1:natives-linux" gives
    // "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar".
    return group_path + "/" + artifact + "/" + version + "/" + file + "." + extension;
}

MavenCoordinate parse_maven_coordinate(std::string_view name) {
    MavenCoordinate coordinate;
    std::string_view body = name;
    // rfind means only the last '@' splits; "a:b:c@" leaves the extension empty, which the check
    // below rejects.
    if (auto at = name.rfind('@'); at != std::string_view::npos) {
        coordinate.extension = std::string(name.substr(at + 1));
        body = name.substr(0, at);
    }
    std::vector<std::string> parts = split(body, ':');
    bool empty_part = std::any_of(parts.begin(), parts.end(), [](auto& p) { return p.empty(); });
    // Two parts ("a:b"), five parts or any empty part all throw, naming the whole input.
    if (parts.size() < 3 || parts.size() > 4 || empty_part || coordinate.extension.empty())
        throw InstallError("Invalid library name \"" + std::string(name) + "\"");
    coordinate.group = parts[0];
    coordinate.artifact = parts[1];
    coordinate.version = parts[2];
    if (parts.size() == 4)
        coordinate.classifier = parts[3];
    return coordinate;
}

std::string maven_path(std::string_view name, std::string_view classifier) {
    MavenCoordinate coordinate = parse_maven_coordinate(name);
    if (!classifier.empty())
        coordinate.classifier = std::string(classifier);
    return coordinate.path();
}

}  // namespace norvane::engine
