// The versions dialog of a Modrinth project, its version rows and the install of one
// version into the mods or resourcepacks folder.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "content/dependencies.h"
#include "content/modrinth_client.h"
#include "platform/paths.h"
#include "ui/content_state.h"
#include "ui/content_tab.h"
#include "ui/content_widgets.h"
#include "ui/ui_components.h"
#include "ui/ui_thread.h"

namespace norvane::ui {
namespace {

using Json = nlohmann::ordered_json;
using content_tab::json_text;

// The dialog's fixed size, also used to centre it on the main window's geometry.
constexpr int kDialogWidth = 540;
constexpr int kDialogHeight = 440;

// Converts the bytes as UTF-8 with an explicit length, so the whole string is taken without a
// search for a terminating zero.
QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Copies the label's palette, changes only its WindowText role through theme_color, and sets the
// copy back, so the label's other roles stay as they were.
void set_text_color(QLabel* label, const QString& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, theme_color(color));
    label->setPalette(p);
}

// The comparison is case-sensitive, so callers pass the upper-cased type. Any type other than BETA
// or ALPHA, including RELEASE or an unknown one, gets green.
QString tag_color(const QString& type) {
    if (type == "BETA") {
        return "#e67e22";
    }
    if (type == "ALPHA") {
        return "#e74c3c";
    }
    return "#2ecc71";
}

// A centred label in a holder that carries its spacing, so that hiding the holder takes the
// spacing away with the label.
QLabel* centred_label(QWidget* parent, QVBoxLayout* column, const QString& text, const QFont& font,
                      const QString& color, int above, int below) {
    auto* holder = new QWidget(parent);
    auto* box = new QVBoxLayout(holder);
    // The spacing is the holder's margins, e.g. 40 above and 40 below the status label, so hiding
    // the holder also removes that space.
    box->setContentsMargins(0, above, 0, below);
    box->setSpacing(0);
    QLabel* label = make_label(text, font, color, holder);
    label->setAlignment(Qt::AlignCenter);
    box->addWidget(label);
    column->addWidget(holder);
    return label;
}

// Shows the failure or the empty answer in the status label.
void show_status_failure(const QPointer<QLabel>& status, const QString& text,
                         const QString& color) {
    // Called from the worker. The guard is tested only when the closure runs on the UI thread,
    // because the dialog, and with it the label, may have been closed and deleted by then.
    post_to_ui([status, text, color] {
        if (status) {
            status->setText(text);
            set_text_color(status, color);
        }
    });
}

// Shows a text in the dialog's status line (above the version rows).
void show_dialog_status(const QPointer<QDialog>& dialog, const QString& text,
                        const QString& color) {
    post_to_ui([dialog, text, color] {
        // Finds the status label by the object name given to it in show_modrinth_versions_dialog.
        // The result is null when the dialog is gone.
        QLabel* status = dialog ? dialog->findChild<QLabel*>("lbl_status") : nullptr;
        if (status != nullptr) {
            status->setWordWrap(true);
            status->setText(text);
            set_text_color(status, color);
            status->show();
            status->parentWidget()->show();  // its holder, hidden once the rows loaded
        }
    });
}

// What the install of a mod's required dependencies takes from the UI thread.
struct DependencyInstall {
    // Filled on the UI thread in download_specific_version and copied into the worker, so the
    // worker never reads the window for these values.
    std::filesystem::path mods_folder;
    std::string game_version;
    std::shared_ptr<content::DigestCache> digests;
    QString red;
    config::Endpoints endpoints;
    std::function<void(const std::string&)> log;
    QPointer<NorvaneClientUI> window;
    QPointer<QDialog> dialog;
};

// Installs the required dependencies of the mod version just written (on the install worker)
// and says in the dialog how it went. True when nothing is missing or incompatible.
bool install_dependencies(const Json& version, const std::string& written, const std::string& title,
                          const DependencyInstall& with) {
    // Posted closures run in posting order, so this text always shows before the final result
    // posted below.
    show_dialog_status(with.dialog, "Installing required dependencies...", "#cccccc");
    std::vector<std::string> names;
    // The names of the installed mods go to the dependency check. If listing the folder throws,
    // only the file just written is named.
    try {
        for (const InstalledItem& item :
             list_installed_items(with.mods_folder, ContentKind::mods)) {
            names.push_back(item.name);
        }
    } catch (const std::exception&) {
        names = {written};
    }
    const content::DependencyReport report = content::install_required_dependencies(
        version, {with.mods_folder, names, with.game_version, title, with.endpoints,
                  with.digests.get(), with.log});
    // The window's mod list is refreshed only when at least one dependency was written.
    if (!report.installed.empty()) {
        post_to_ui([window = with.window] {
            if (window) {
                window->refresh_installed_mods();
            }
        });
    }
    // Example: two missing dependencies and one incompatible mod give a heading, two "name:
    // reason" lines and one warning, shown in red. With only incompatible mods the text is orange.
    // Both cases return false.
    QStringList lines;
    if (!report.missing.empty()) {
        lines << qs("Installed " + written + ", but a required dependency is missing:");
        for (const auto& missing : report.missing) {
            lines << qs(missing.name + ": " + missing.reason);
        }
    }
    for (const std::string& file : report.incompatible) {
        lines << qs("Warning: " + title + " is incompatible with the installed mod " + file + ".");
    }
    if (lines.isEmpty()) {
        show_dialog_status(with.dialog,
                           qs("Installed " + written + " with its required dependencies."),
                           "#2ecc71");
        return true;
    }
    show_dialog_status(with.dialog, lines.join("\n"),
                       report.missing.empty() ? "#e67e22" : with.red);
    return false;
}

}  // namespace

void NorvaneClientUI::show_modrinth_versions_dialog(const Json& hit,
                                                    const std::string& project_type) {
    // The project id and title fall back to the hit's slug when their keys are absent.
    const std::string project_id = json_text(hit, "project_id", content::hit_slug(hit));
    const QString title = qs(json_text(hit, "title", content::hit_slug(hit)));
    const std::string version = selected_game_version();

    // Parented to the window and deleted when closed (WA_DeleteOnClose), so the worker reaches it
    // only through QPointer guards.
    auto* dialog = new QDialog(this);
    dialog->setObjectName("versions_dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromUtf8("Select Version \u2014 ") + title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(kDialogWidth, kDialogHeight);
    const QRect main = geometry();
    // Centres the dialog on the window. Example: a window at x=100 with width 1000 gives 100 + 500
    // - 270 = 330.
    dialog->setGeometry(main.x() + main.width() / 2 - kDialogWidth / 2,
                        main.y() + main.height() / 2 - kDialogHeight / 2, kDialogWidth,
                        kDialogHeight);

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    centred_label(dialog, column, "Compatible Versions for " + title,
                  theme_font("Arial Black", 14, true), color_norvane, 15, 5)
        ->setObjectName("lbl_heading");
    // The Fabric loader is named only for mods, matching fabric_only below, which restricts the
    // query for mods only.
    const QString subtitle =
        project_type == "mod" ? QString("Minecraft Version: %1  |  Loader: Fabric").arg(qs(version))
                              : QString("Minecraft Version: %1").arg(qs(version));
    centred_label(dialog, column, subtitle, theme_font("Arial", 11, true), "#888", 0, 10)
        ->setObjectName("lbl_subtitle");
    // The empty colour leaves the label's default text colour. The label also shows failures and
    // dependency results later, found by its object name.
    QLabel* status = centred_label(
        dialog, column,
        QString::fromUtf8("\U0001F50D  Querying compatible releases from Modrinth..."),
        theme_font("Arial", 12), {}, 40, 40);
    status->setObjectName("lbl_status");

    // The list takes the rest of the dialog once it is shown.
    auto* list = new ScrollableFrame(dialog);
    list->setObjectName("versions_list");
    list->hide();
    // The stretch factor 1 gives the list the space that the hidden status holder frees.
    column->addWidget(content_tab::padded(dialog, list, {15, 0, 15, 15}), 1);

    // The dialog is shown before the query starts, so the querying text is visible while the
    // worker runs.
    dialog->show();

    const bool fabric_only = project_type == "mod";
    // Taken on the UI thread and copied into the worker by the [=] capture.
    const config::Endpoints endpoints = content_services.endpoints();
    const QPointer<NorvaneClientUI> window(this);
    const QPointer<QDialog> dialog_guard(dialog);
    const QPointer<QLabel> status_guard(status);
    const QPointer<QWidget> status_box_guard(status->parentWidget());
    const QPointer<ScrollableFrame> list_guard(list);
    const QString red = color_accent_red;
    // The worker uses only copied values and the QPointer guards. Each guard is tested inside
    // closures run on the UI thread, never on the worker.
    start_worker([=] {
        Json versions;
        try {
            versions =
                content::modrinth_project_versions(project_id, version, fabric_only, endpoints);
        } catch (const std::exception& e) {
            show_status_failure(status_guard, "Failed to fetch version list:\n" + qs(e.what()),
                                red);
            return;
        }
        // An answer that is not an array and an empty array are both reported as "no compatible
        // version".
        if (!versions.is_array() || versions.empty()) {
            show_status_failure(
                status_guard,
                QString("No compatible version found for Minecraft %1!").arg(qs(version)), red);
            return;
        }
        // All four guards are tested because the window, the dialog or its parts may be gone by
        // the time this runs. Hiding the status holder lets the list take its place.
        post_to_ui([=, versions = std::move(versions)] {
            if (!window || !dialog_guard || !status_box_guard || !list_guard) {
                return;
            }
            status_box_guard->hide();
            list_guard->show();
            window->render_versions_list(list_guard, versions, title, project_type, dialog_guard);
        });
    });
}

void NorvaneClientUI::render_versions_list(ScrollableFrame* list, const Json& versions,
                                           const QString& project_title,
                                           const std::string& project_type, QDialog* dialog) {
    // Each element of the answer becomes one row, and its JSON is copied into that row's Install
    // handler.
    for (const Json& version : versions) {
        auto* row = new Frame(list->body(), "#181822", "transparent", 0, 6);
        row->setObjectName("version_row");
        row->setFixedHeight(60);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);

        auto* texts = new QWidget(row);
        auto* stack = new QVBoxLayout(texts);
        stack->setContentsMargins(12, 6, 12, 6);
        stack->setSpacing(0);
        const QString name = qs(json_text(version, "name", "Unnamed Version"));
        QLabel* name_label = make_label(content_tab::cut_text(name, 36, 33),
                                        theme_font("Arial", 11, true), "white", texts);
        name_label->setObjectName("lbl_version_name");
        // Upper-cased so that tag_color matches it. A missing type counts as release and shows
        // green.
        const QString type = qs(json_text(version, "version_type", "release")).toUpper();
        const QString tag =
            QString("[%1]  v%2").arg(type, qs(json_text(version, "version_number")));
        QLabel* tag_label = make_label(tag, theme_font("Arial", 9, true), tag_color(type), texts);
        tag_label->setObjectName("lbl_version_tag");
        stack->addWidget(name_label);
        stack->addWidget(tag_label);
        line->addWidget(texts, 1);

        auto* install = new Button("Install", row);
        install->setObjectName("btn_install_version");
        install->configure(color_norvane, "white", color_norvane_hover);
        install->setFont(theme_font("Arial", 11, true));
        install->setFixedSize(75, 28);
        line->addWidget(content_tab::padded(row, install, {12, 16, 12, 16}));
        const QPointer<QDialog> dialog_guard(dialog);
        // Each click passes the row's own version and button, so only that button shows progress.
        connect(install, &QPushButton::clicked, this,
                [this, version, project_title, project_type, install, dialog_guard] {
                    download_specific_version(version, project_title, project_type, install,
                                              dialog_guard);
                });
        list->add(row, {5, 4, 5, 4});
    }
}

void NorvaneClientUI::download_specific_version(const Json& version, const QString& project_title,
                                                const std::string& project_type, Button* button,
                                                QDialog* dialog) {
    // Disabled while the worker runs, so the same version is not installed twice. Only a failure
    // enables it again.
    button->setEnabled(false);
    button->setText("Installing...");

    const ContentKind kind = content_tab::kind_of_project_type(project_type);
    // The game folder is read here, on the UI thread; the worker reports a missing one.
    std::filesystem::path folder;
    std::string folder_error;
    try {
        folder = content_tab::installed_folder(*this, kind);
    } catch (const std::exception& e) {
        folder_error = e.what();
    }
    const config::Endpoints endpoints = content_services.endpoints();
    const auto log = log_sink();
    const QPointer<NorvaneClientUI> window(this);
    const QPointer<Button> button_guard(button);
    const QPointer<QDialog> dialog_guard(dialog);
    // The digests of the mods folder are taken here on the UI thread and kept alive by the shared
    // pointer while the worker uses them.
    const DependencyInstall dependencies{folder,
                                         selected_game_version(),
                                         content_state::digests(*this, ContentKind::mods),
                                         color_accent_red,
                                         endpoints,
                                         log,
                                         window,
                                         dialog_guard};
    const std::string title = project_title.toStdString();
    start_worker([=] {
        // Logs the reason, then posts two closures in order: one restores the button and one opens
        // the error dialog, each skipped if its target is gone.
        const auto fail = [&](const std::string& reason) {
            log("[Modrinth Error] Failed to install '" + title + "': " + reason);
            post_to_ui([button_guard] {
                if (button_guard) {
                    button_guard->setEnabled(true);
                    button_guard->setText("Install");
                }
            });
            post_to_ui([window, reason] {
                if (window) {
                    window->show_error_dialog("Installation Failed",
                                              "Failed to download version package:\n" + qs(reason));
                }
            });
        };
        std::filesystem::path written;
        try {
            const std::optional<Json> file = content::select_primary_file(version);
            if (!file) {
                throw std::runtime_error("No downloadable files found in version release.");
            }
            if (!folder_error.empty()) {
                throw std::runtime_error(folder_error);
            }
            log("[System] Downloading specific version '" +
                json_text(version, "name", "Unnamed Version") + "' for '" + title + "'...");
            written = content::download_to_file(*file, folder, endpoints);
        } catch (const content::ModrinthStatusError& e) {
            fail("Server returned HTTP status code " + std::to_string(e.status()));
            return;
        } catch (const std::exception& e) {
            fail(e.what());
            return;
        }
        // Only the file name, as UTF-8, goes to the log and the dependency report.
        const std::string written_name = platform::path_to_utf8(written.filename());
        log(std::string("[System] Successfully installed ") +
            (kind == ContentKind::mods ? "mod" : "resourcepack") + ": " + written_name);
        // On success the button stays disabled and reads Installed.
        post_to_ui([button_guard] {
            if (button_guard) {
                button_guard->setText("Installed");
            }
        });
        // Refreshes the list that matches the kind of content just installed.
        post_to_ui([window, kind] {
            if (window) {
                if (kind == ContentKind::mods) {
                    window->refresh_installed_mods();
                } else {
                    window->refresh_installed_resourcepacks();
                }
            }
        });
        // A mod's dependencies follow; when one is missing or incompatible the dialog stays
        // open to say so.
        if (kind == ContentKind::mods && content::names_dependencies(version) &&
            !install_dependencies(version, written_name, title, dependencies)) {
            // The dependency step runs only for a mod whose version names dependencies. When it
            // reports a problem, the dialog stays open and is not closed.
            return;
        }
        // Closes the dialog one second after success. The timer takes the dialog as context, so it
        // is dropped if the dialog is destroyed first, and the inner test covers the same case.
        post_to_ui([dialog_guard] {
            if (dialog_guard) {
                QTimer::singleShot(1000, dialog_guard, [dialog_guard] {
                    if (dialog_guard) {
                        dialog_guard->close();
                    }
                });
            }
        });
    });
}

}  // namespace norvane::ui
