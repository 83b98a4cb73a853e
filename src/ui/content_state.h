// What Modrinth knows about the installed mods and resource packs, kept beside the twin
// content tabs: which projects are installed (their result cards read "Installed"), and
// which installed files have newer versions (their rows get an "Update" button, the installed
// view an "Update all" bar).
//
// Every refresh of an installed list stamps its files (name, size, time). While the stamps stay
// the same, the last answer stands and nothing is asked; otherwise a worker digests the files
// and asks Modrinth which it knows (one POST /v2/version_files). The newest versions are asked
// for once per showing of the installed view (one POST /v2/version_files/update, loaders
// ["fabric"] for mods, the selected release). An update downloads the new file with the
// verified download and only then removes the old one. Sub-folders of resourcepacks are never
// looked up.
//
// The state lives on the UI thread; workers hand their answers back through post_to_ui and
// never touch it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content/installed_files.h"
#include "ui/content_library.h"

class QWidget;

namespace norvane::ui {

class NorvaneClientUI;

namespace content_state {

// The window's state of both kinds (held by NorvaneClientUI::installed_state).
struct State;

// The bar above the installed list that holds "Update all" (hidden while there is no update).
// It also watches the view: hiding the view ends a showing.
QWidget* build_update_bar(NorvaneClientUI& w, ContentKind kind, QWidget* view);

// After the installed list was rebuilt from items: rows get their Update buttons, and the
// installed files are looked up anew when they changed (and updates asked for when the view
// is showing and has not asked yet).
void after_refresh(NorvaneClientUI& w, ContentKind kind, const std::vector<InstalledItem>& items);

// Result cards of installed projects read "Installed" in place of "Install" (still opening
// the versions dialog); the others read "Install".
void mark_cards(NorvaneClientUI& w, ContentKind kind);

// Updates the named installed files, one after another on a worker: each success logs one line
// and refreshes the list; failures end in one "Update Failed" dialog.
void update_files(NorvaneClientUI& w, ContentKind kind, const std::vector<std::string>& names);

// The kind's digest cache, shared with the install worker.
std::shared_ptr<content::DigestCache> digests(NorvaneClientUI& w, ContentKind kind);

}  // namespace content_state
}  // namespace norvane::ui
