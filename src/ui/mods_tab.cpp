// The mods tab: installed Fabric mods and the Modrinth browser. The tab is the twin of the
// resource-packs tab; both are built and driven by content_tab.cpp.
#include "ui/content_tab.h"
#include "ui/ui_components.h"

namespace norvane::ui {

namespace {
constexpr ContentKind kKind = ContentKind::mods;
}  // namespace

void NorvaneClientUI::setup_mods_tab_ui() {
    content_tab::setup(*this, kKind);
}

void NorvaneClientUI::refresh_installed_mods() {
    content_tab::refresh_installed(*this, kKind);
}

void NorvaneClientUI::delete_mod_file(const std::string& filename) {
    content_tab::delete_item(*this, kKind, filename);
}

void NorvaneClientUI::rename_mod_file(const std::string& filename) {
    content_tab::rename_item(*this, kKind, filename);
}

void NorvaneClientUI::upload_mod_files() {
    content_tab::upload_files(*this, kKind);
}

void NorvaneClientUI::open_mods_folder() {
    content_tab::open_folder(*this, kKind);
}

void NorvaneClientUI::switch_mods_sub_tab(const QString& value) {
    content_tab::switch_view(*this, kKind, value);
}

void NorvaneClientUI::search_modrinth_mods() {
    content_tab::search(*this, kKind);
}

void NorvaneClientUI::display_mods_search_results(const nlohmann::ordered_json& hits) {
    content_tab::display_search_results(*this, kKind, hits);
}

}  // namespace norvane::ui
