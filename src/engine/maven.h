// Maven coordinates of libraries ("group:artifact:version[:classifier][@extension]") and the
// repository path they name.
#pragma once

#include <string>
#include <string_view>

namespace norvane::engine {

struct MavenCoordinate {
    std::string group;
    std::string artifact;
    std::string version;
    std::string classifier;  // empty when none
    std::string extension = "jar";

    // "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar": the path inside a repository
    // and inside the libraries folder.
    std::string path() const;
};

// Parses a coordinate; throws InstallError when it has fewer than three parts or an empty one.
MavenCoordinate parse_maven_coordinate(std::string_view name);

// parse_maven_coordinate(name).path(), with `classifier` replacing the coordinate's own
// classifier when not empty.
std::string maven_path(std::string_view name, std::string_view classifier = {});

}  // namespace norvane::engine
