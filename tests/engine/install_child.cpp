// Installs one version into a game folder, with the endpoints of NORVANE_ENDPOINTS: the
// process the kill test interrupts. Usage: engine_install_child <version> <game folder>
#include <iostream>

#include "engine/installer.h"
#include "engine/safe_path.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: engine_install_child <version> <game folder>\n";
        return 2;
    }
    try {
        norvane::engine::install_minecraft_version(argv[1], norvane::engine::utf8_path(argv[2]));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
