// Installs one version, or one Java runtime, into a game folder, with the endpoints of
// NORVANE_ENDPOINTS: the process the kill tests interrupt.
// Usage: engine_install_child <version> <game folder>
//        engine_install_child --runtime <runtime> <game folder>
#include <iostream>
#include <string>

#include "engine/installer.h"
#include "engine/runtime_installer.h"
#include "engine/safe_path.h"

int main(int argc, char** argv) {
    bool runtime = argc == 4 && std::string(argv[1]) == "--runtime";
    if (argc != 3 && !runtime) {
        std::cerr << "usage: engine_install_child [--runtime] <version or runtime> <game folder>\n";
        return 2;
    }
    try {
        if (runtime)
            norvane::engine::install_runtime(argv[2], norvane::engine::utf8_path(argv[3]));
        else
            norvane::engine::install_minecraft_version(argv[1],
                                                       norvane::engine::utf8_path(argv[2]));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
