#include "engine/minecraft_engine.h"

#include <iostream>

#include "engine/catalogue.h"

namespace norvane::engine {

std::vector<std::string> get_minecraft_releases(const config::Endpoints& endpoints) {
    try {
        return release_ids(fetch_version_manifest(endpoints));
    } catch (const std::exception& e) {
        std::cout << "Error fetching version list: " << e.what() << std::endl;
        return {"1.20.4", "1.20.1", "1.19.4", "1.18.2", "1.16.5", "1.12.2", "1.8.9"};
    }
}

}  // namespace norvane::engine
