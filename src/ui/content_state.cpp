/*
 * Keeps, for mods and for resource packs separately, what is known of the installed files and
 * which updates are offered for them. After each refresh of the installed list, after_refresh
 * stamps the files and, when needed, starts a worker that computes digests, identifies the files
 * on Modrinth and, once per showing of the view, checks for updates. The worker posts its Lookup
 * back to the UI thread, where take_lookup accepts file data only if the stamps still match the
 * latest refresh. An offer is usable only while its file's stamp is unchanged. show_offers turns
 * the offers into row buttons and the bar, and update_files runs the updates on a worker and then
 * asks for a new refresh.
 */
#include "ui/content_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <map>
#include <optional>
#include <set>

#include "ui/content_tab.h"
#include "ui/content_widgets.h"
#include "ui/ui_components.h"
#include "ui/ui_thread.h"

namespace norvane::ui::content_state {
namespace {

namespace fs = std::filesystem;
using content::FileStamp;
using Stamps = std::vector<FileStamp>;

constexpr const char* kUpdateFill = "#27ae60";
constexpr const char* kUpdateHover = "#1e8449";
constexpr const char* kInstalledFill = "#2b2b36";
constexpr const char* kInstalledHover = "#3d3d4e";

// Everything in which the two kinds differ here.
struct Twin {
    const char* noun;    // in the log lines
    const char* plural;  // in the log lines
    std::vector<std::string> loaders;
};

const Twin& twin(ContentKind kind) {
    static const Twin mods{"mod", "mods", {"fabric"}};
    static const Twin packs{"resource pack", "resource packs", {}};
    return kind == ContentKind::mods ? mods : packs;
}

// An update offered for a file as it was when it was looked up.
struct Offer {
    FileStamp stamp;
    content::Update update;
};

struct KindState {
    std::shared_ptr<content::DigestCache> digests = std::make_shared<content::DigestCache>();
    // known_for equal to stamps means files, known and projects describe the current files.
    // asking_for stops a second identical look-up from starting while one runs.
    Stamps stamps;                     // the files of the last refresh
    std::optional<Stamps> known_for;   // the stamps that files and known below describe
    std::optional<Stamps> asking_for;  // the stamps a worker is looking up now
    std::vector<content::InstalledFile> files;
    content::KnownFiles known;
    std::set<std::string> projects;
    std::map<std::string, Offer> offers;  // by file name
    std::set<std::string> updating;       // file names whose update runs
    // True once updates were asked for during the current showing; ShowingWatcher clears it on
    // hide.
    bool asked_this_showing = false;
    QPointer<QWidget> view;
    QPointer<QWidget> bar;
    QPointer<QLabel> bar_label;
    QPointer<Button> update_all;
};

// What a look-up worker found for a set of stamps.
struct Lookup {
    Stamps stamps;
    std::vector<content::InstalledFile> files;
    content::KnownFiles known;
    // nullopt when no update check was asked for; a check that found nothing gives an empty
    // vector.
    std::optional<std::vector<content::Update>> updates;  // when asked for
    std::string error;                                    // empty on success
};

}  // namespace

struct State {
    KindState mods;
    KindState packs;
};

namespace {

// Both kinds live in one State, created on first use and shared through the window's
// installed_state.
KindState& state_of(NorvaneClientUI& w, ContentKind kind) {
    if (!w.installed_state) {
        w.installed_state = std::make_shared<State>();
    }
    return kind == ContentKind::mods ? w.installed_state->mods : w.installed_state->packs;
}

const FileStamp* stamp_named(const Stamps& stamps, const std::string& name) {
    for (const FileStamp& stamp : stamps) {
        if (stamp.name == name) {
            return &stamp;
        }
    }
    return nullptr;
}

// The update for the file as it is now, if one is offered.
const content::Update* offer_for(const KindState& s, const std::string& name) {
    const auto it = s.offers.find(name);
    const FileStamp* now = stamp_named(s.stamps, name);
    if (it == s.offers.end() || now == nullptr || !(*now == it->second.stamp)) {
        return nullptr;
    }
    return &it->second.update;
}

// Ends a showing of the installed view when the view is hidden. It keeps the state, not the
// window: views are also hidden while the window is being destroyed.
class ShowingWatcher : public QObject {
  public:
    ShowingWatcher(std::shared_ptr<State> state, ContentKind kind, QObject* parent)
        : QObject(parent), state_(std::move(state)), kind_(kind) {}

  protected:
    // Hiding clears the flag so the next showing checks for updates again. The event is passed on
    // unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            (kind_ == ContentKind::mods ? state_->mods : state_->packs).asked_this_showing = false;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::shared_ptr<State> state_;
    ContentKind kind_;
};

Button* add_update_button(NorvaneClientUI& w, ContentKind kind, QWidget* row,
                          const std::string& name) {
    auto* line = qobject_cast<QHBoxLayout*>(row->layout());
    Button* button = content_tab::tab_button(row, "Update", kUpdateFill, kUpdateHover, 11);
    button->setObjectName("btn_update");
    button->setFixedSize(65, 26);
    // Before the Rename and Delete buttons, the last two entries of the row.
    line->insertWidget(std::max(0, line->count() - 2),
                       content_tab::padded(row, button, {5, 8, 0, 8}));
    // The window is the context object, so the connection ends with the window; name is captured
    // by value.
    QObject::connect(button, &QPushButton::clicked, &w,
                     [&w, kind, name] { update_files(w, kind, {name}); });
    return button;
}

// Gives each row its Update button (or takes it away) and shows the bar while any is offered.
void show_offers(NorvaneClientUI& w, ContentKind kind) {
    KindState& s = state_of(w, kind);
    int offered = 0;
    int idle = 0;
    for (QWidget* row : content_tab::installed_list(w, kind)->items()) {
        if (row->objectName() != "installed_row") {
            continue;
        }
        const std::string name = row->property("entry_name").toString().toStdString();
        auto* button = row->findChild<Button*>("btn_update");
        // Removing the parent deletes the padded holder that add_update_button created around the
        // button.
        if (offer_for(s, name) == nullptr) {
            if (button != nullptr) {
                delete button->parentWidget();
            }
            continue;
        }
        if (button == nullptr) {
            button = add_update_button(w, kind, row, name);
        }
        // A busy row counts as offered but not idle. With 3 offers, 1 of them running, the bar
        // reads "3 updates available" and Update all stays enabled.
        const bool busy = s.updating.contains(name);
        button->setEnabled(!busy);
        button->setText(busy ? "Updating..." : "Update");
        ++offered;
        idle += busy ? 0 : 1;
    }
    if (!s.bar) {
        return;
    }
    s.bar->setVisible(offered > 0);
    s.bar_label->setText(offered == 1 ? QString("1 update available")
                                      : QString("%1 updates available").arg(offered));
    s.update_all->setEnabled(idle > 0);
}

void take_lookup(NorvaneClientUI& w, ContentKind kind, Lookup found, bool asked_updates) {
    KindState& s = state_of(w, kind);
    // Cleared only when this result answers the pending look-up, so the marker of a newer look-up
    // survives.
    if (s.asking_for == found.stamps) {
        s.asking_for.reset();
    }
    if (!found.error.empty()) {
        // Once a showing at most: a background check stays quiet otherwise.
        if (asked_updates) {
            w.log_to_console(std::string("[Modrinth Error] Could not look up the installed ") +
                             twin(kind).plural + " on Modrinth: " + found.error);
        }
        return;
    }
    if (found.updates) {
        // A fresh check replaces every offer. An update whose name is not among the looked-up
        // stamps is dropped.
        s.offers.clear();
        for (content::Update& update : *found.updates) {
            if (const FileStamp* stamp = stamp_named(found.stamps, update.name)) {
                const std::string name = update.name;
                s.offers[name] = Offer{*stamp, std::move(update)};
            }
        }
    }
    // If a refresh happened while the worker ran, these files are no longer the current ones and
    // only the offers are kept.
    if (found.stamps == s.stamps) {
        s.known_for = found.stamps;
        s.files = std::move(found.files);
        s.known = std::move(found.known);
        s.projects = s.known.project_ids();
        mark_cards(w, kind);
    }
    show_offers(w, kind);
}

// Looks the stamped files up on a worker: their digests and what Modrinth knows of them
// (unless `cached` already says), and their updates when asked.
void start_lookup(NorvaneClientUI& w, ContentKind kind, const fs::path& folder, bool ask_updates,
                  std::optional<Lookup> cached) {
    KindState& s = state_of(w, kind);
    // With cached data the worker skips digesting and identifying and only checks updates.
    // asking_for then stays untouched, since the files are already known.
    Lookup base = cached ? std::move(*cached) : Lookup{};
    base.stamps = s.stamps;
    if (!cached) {
        s.asking_for = s.stamps;
    }
    // Everything the worker needs is copied here, so it never touches KindState. Only the digest
    // cache is shared, through its shared_ptr.
    const bool known = cached.has_value();
    const std::string game_version = w.selected_game_version();
    const config::Endpoints endpoints = w.content_services.endpoints();
    const std::vector<std::string> loaders = twin(kind).loaders;
    const auto digests = s.digests;
    // Taken here, on the UI thread: a worker cannot tell a destroyed window by its address.
    const QPointer<NorvaneClientUI> window(&w);
    start_worker([=, found = std::move(base)]() mutable {
        try {
            if (!known) {
                found.files = content::digest_files(folder, found.stamps, *digests);
                found.known = content::identify_files(found.files, endpoints);
            }
            if (ask_updates) {
                found.updates = content::check_updates(found.files, found.known, loaders,
                                                       game_version, endpoints);
            }
        } catch (const std::exception& e) {
            found.error = e.what();
        }
        post_to_ui([window, kind, ask_updates, found = std::move(found)]() mutable {
            if (window) {
                take_lookup(*window, kind, std::move(found), ask_updates);
            }
        });
    });
}

}  // namespace

// The bar starts hidden; show_offers shows or hides the holder as offers come and go.
// ShowingWatcher is parented to the view and so is deleted with it.
QWidget* build_update_bar(NorvaneClientUI& w, ContentKind kind, QWidget* view) {
    KindState& s = state_of(w, kind);
    auto* bar = new Frame(view);
    bar->setObjectName("frame_updates");
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    QLabel* label = make_label({}, theme_font("Arial", 12, true), "#ccc", bar);
    label->setObjectName("lbl_updates");
    Button* all = content_tab::tab_button(bar, "Update all", kUpdateFill, kUpdateHover, 12);
    all->setObjectName("btn_update_all");
    all->setFixedHeight(30);
    all->setMinimumWidth(110);
    line->addWidget(label);
    line->addStretch(1);
    line->addWidget(all);
    // Collects at click time the offers that are still valid and not already running.
    QObject::connect(all, &QPushButton::clicked, &w, [&w, kind] {
        std::vector<std::string> names;
        const KindState& now = state_of(w, kind);
        for (const auto& [name, offer] : now.offers) {
            if (offer_for(now, name) != nullptr && !now.updating.contains(name)) {
                names.push_back(name);
            }
        }
        update_files(w, kind, names);
    });
    QWidget* holder = content_tab::padded(view, bar, {20, 0, 20, 10});
    holder->hide();
    s.view = view;
    s.bar = holder;
    s.bar_label = label;
    s.update_all = all;
    view->installEventFilter(new ShowingWatcher(w.installed_state, kind, view));
    return holder;
}

void after_refresh(NorvaneClientUI& w, ContentKind kind, const std::vector<InstalledItem>& items) {
    KindState& s = state_of(w, kind);
    fs::path folder;
    try {
        // Without a folder nothing is stamped or looked up.
        folder = content_tab::installed_folder(w, kind);
    } catch (const std::exception&) {
        return;
    }
    std::vector<std::string> names;
    for (const InstalledItem& item : items) {
        // Folder packs are never stamped, so they are never identified or updated.
        if (!item.is_folder) {
            names.push_back(item.name);
        }
    }
    s.stamps = content::stamp_files(folder, names);
    const bool ask_updates = s.view && s.view->isVisible() && !s.asked_this_showing;
    const bool known = s.known_for == s.stamps;
    if (ask_updates) {
        s.asked_this_showing = true;
    }
    // A look-up starts when updates are due, or when the current files are unknown and no look-up
    // for them is running. For example, a first refresh while the view is hidden finds known false
    // and nothing pending, so it identifies the files without checking updates.
    if (ask_updates || (!known && s.asking_for != s.stamps)) {
        std::optional<Lookup> cached;
        if (known) {
            cached = Lookup{s.stamps, s.files, s.known, std::nullopt, {}};
        }
        start_lookup(w, kind, folder, ask_updates, std::move(cached));
    }
    show_offers(w, kind);
}

void mark_cards(NorvaneClientUI& w, ContentKind kind) {
    const KindState& s = state_of(w, kind);
    for (QWidget* card : content_tab::results_area(w, kind)->items()) {
        auto* button = card->findChild<Button*>("btn_install");
        // Only buttons whose installed state changed are restyled.
        if (card->objectName() != "result_card" || button == nullptr) {
            continue;
        }
        const bool installed =
            s.projects.contains(button->property("project_id").toString().toStdString());
        if (button->property("installed").toBool() == installed) {
            continue;
        }
        button->setProperty("installed", installed);
        button->setText(installed ? "Installed" : "Install");
        button->configure(installed ? kInstalledFill : w.color_norvane, "white",
                          installed ? kInstalledHover : w.color_norvane_hover);
    }
}

void update_files(NorvaneClientUI& w, ContentKind kind, const std::vector<std::string>& names) {
    KindState& s = state_of(w, kind);
    std::vector<content::Update> batch;
    // Names without a valid offer, or already updating, are skipped; the rest are marked before
    // the worker starts, so a second click cannot queue them twice.
    for (const std::string& name : names) {
        const content::Update* update = offer_for(s, name);
        if (update != nullptr && !s.updating.contains(name)) {
            batch.push_back(*update);
            s.updating.insert(name);
        }
    }
    fs::path folder;
    try {
        folder = content_tab::installed_folder(w, kind);
    } catch (const std::exception& e) {
        // The marks just set are undone so the rows become clickable again.
        for (const content::Update& update : batch) {
            s.updating.erase(update.name);
        }
        w.show_error_dialog("Update Failed", QString::fromStdString(e.what()));
        return;
    }
    if (batch.empty()) {
        return;
    }
    show_offers(w, kind);
    const config::Endpoints endpoints = w.content_services.endpoints();
    const auto log = w.log_sink();
    const std::string noun = twin(kind).noun;
    // Taken here, on the UI thread: a worker cannot tell a destroyed window by its address.
    const QPointer<NorvaneClientUI> window(&w);
    start_worker([=] {
        QStringList failures;
        // Updates run one after another. Each posts its own result, so each row becomes idle as
        // soon as its own update finishes.
        for (const content::Update& update : batch) {
            std::string reason;
            try {
                const std::string written = content::apply_update(folder, update, endpoints);
                log("[System] Updated " + noun + " '" + update.name + "' to '" + written + "'");
            } catch (const content::ModrinthStatusError& e) {
                reason = "Server returned HTTP status code " + std::to_string(e.status());
            } catch (const std::exception& e) {
                reason = e.what();
            }
            if (!reason.empty()) {
                log("[Modrinth Error] Failed to update '" + update.name + "': " + reason);
                failures << QString::fromStdString("Failed to update " + update.name + ":\n" +
                                                   reason);
            }
            // A failed update may still have changed the folder: the list is read again.
            post_to_ui([window, kind, name = update.name, done = reason.empty()] {
                if (!window) {
                    return;
                }
                KindState& now = state_of(*window, kind);
                now.updating.erase(name);
                if (done) {
                    now.offers.erase(name);
                }
                content_tab::request_refresh(*window, kind);
            });
        }
        // All failures of the batch appear in one dialog after the last update.
        if (!failures.isEmpty()) {
            post_to_ui([window, failures] {
                if (window) {
                    window->show_error_dialog("Update Failed", failures.join("\n\n"));
                }
            });
        }
    });
}

// Shares the kind's digest cache with other code, so digests computed elsewhere are reused here.
std::shared_ptr<content::DigestCache> digests(NorvaneClientUI& w, ContentKind kind) {
    return state_of(w, kind).digests;
}

}  // namespace norvane::ui::content_state
