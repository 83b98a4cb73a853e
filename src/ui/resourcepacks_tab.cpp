// The resource packs tab: installed packs and the Modrinth browser. The tab is the twin of
// the mods tab; both are built and driven by content_tab.cpp.
#include "ui/content_tab.h"
#include "ui/ui_components.h"

namespace norvane::ui {

namespace {
constexpr ContentKind kKind = ContentKind::resourcepacks;
}  // namespace

void NorvaneClientUI::setup_resourcepacks_tab_ui() {
    content_tab::setup(*this, kKind);
}

void NorvaneClientUI::refresh_installed_resourcepacks() {
    content_tab::refresh_installed(*this, kKind);
}

void NorvaneClientUI::delete_pack_file(const std::string& name) {
    content_tab::delete_item(*this, kKind, name);
}

void NorvaneClientUI::rename_pack_file(const std::string& name) {
    content_tab::rename_item(*this, kKind, name);
}

void NorvaneClientUI::upload_pack_files() {
    content_tab::upload_files(*this, kKind);
}

void NorvaneClientUI::open_resourcepacks_folder() {
    content_tab::open_folder(*this, kKind);
}

void NorvaneClientUI::switch_packs_sub_tab(const QString& value) {
    content_tab::switch_view(*this, kKind, value);
}

void NorvaneClientUI::search_modrinth_packs() {
    content_tab::search(*this, kKind);
}

void NorvaneClientUI::display_packs_search_results(const nlohmann::ordered_json& hits) {
    content_tab::display_search_results(*this, kKind, hits);
}

}  // namespace norvane::ui
