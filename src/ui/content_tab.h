// The one implementation behind the twin mods and resource-packs tabs. The window's named
// methods (setup_mods_tab_ui, delete_pack_file, search_modrinth_mods, ...) call these with
// their content kind; everything that differs between the twins (folder, item rule, texts,
// widgets) is looked up by the kind.
#pragma once

#include <QMargins>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "ui/content_library.h"

class QWidget;

namespace norvane::ui {

class Button;
class NorvaneClientUI;
class ScrollableFrame;

namespace content_tab {

void setup(NorvaneClientUI& w, ContentKind kind);
void refresh_installed(NorvaneClientUI& w, ContentKind kind);
void delete_item(NorvaneClientUI& w, ContentKind kind, const std::string& name);
void rename_item(NorvaneClientUI& w, ContentKind kind, const std::string& name);
void upload_files(NorvaneClientUI& w, ContentKind kind);
void open_folder(NorvaneClientUI& w, ContentKind kind);
void switch_view(NorvaneClientUI& w, ContentKind kind, const QString& value);
void search(NorvaneClientUI& w, ContentKind kind);
void display_search_results(NorvaneClientUI& w, ContentKind kind,
                            const nlohmann::ordered_json& hits);

// Helpers shared by the tab and the versions dialog.

// "mod" for the mods, "resourcepack" for everything else.
ContentKind kind_of_project_type(const std::string& project_type);
// The kind's folder in the game folder named by config_data["minecraft_dir"] now.
std::filesystem::path installed_folder(const NorvaneClientUI& w, ContentKind kind);
// A text member of a Modrinth record, or the fallback when it is missing or not text.
std::string json_text(const nlohmann::ordered_json& record, const char* key,
                      const std::string& fallback = {});
// The text whole when it has at most `longest` characters, else its first `kept`
// characters followed by "...". Characters are code points.
QString cut_text(const QString& text, int longest, int kept);
// child in a holder (a child of parent) that gives it outer spacing.
QWidget* padded(QWidget* parent, QWidget* child, const QMargins& spacing);
// A button of the tabs' family: its fill and hover colours, white bold Arial text.
Button* tab_button(QWidget* parent, const QString& text, const QString& fill_color,
                   const QString& hover, int font_size);

// The kind's installed list area and results area, and the refresh of its installed list
// through the window's named method.
ScrollableFrame* installed_list(const NorvaneClientUI& w, ContentKind kind);
ScrollableFrame* results_area(const NorvaneClientUI& w, ContentKind kind);
void request_refresh(NorvaneClientUI& w, ContentKind kind);

}  // namespace content_tab
}  // namespace norvane::ui
