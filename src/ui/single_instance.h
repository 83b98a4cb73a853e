// One launcher at a time for a user and a data folder.
//
// The first start listens on a local socket (a named pipe on Windows) whose name is made from
// the user's name and the data folder. A later start with the same two finds it, asks the
// running launcher to bring its window forward, and ends; it builds no window and touches no
// file of the launcher. Deciding which start listens is done under a lock file, so two starts
// at the same moment never both listen, and a socket left behind by a killed launcher is
// taken over.
#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>
#include <string>

class QLocalSocket;

namespace norvane::ui {

// The socket name for a user and a data folder: the same two always give the same name, and
// it fits every system's limit. On POSIX systems it is a path in XDG_RUNTIME_DIR when that is
// set (a folder only the user may enter), else a name in the temporary folder.
QString single_instance_name(const std::string& user, const std::string& data_dir);

class SingleInstance {
  public:
    // Needs the application object (QCoreApplication) to exist.
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Whether another launcher runs: true once it has been asked to come forward (this start
    // should then end); false when this start now listens (or, when it cannot, runs alone).
    bool hand_over_to_running();

    // Runs `bring_forward` on the UI thread each time a later start asks. Call after
    // hand_over_to_running() returned false.
    void on_request(std::function<void()> bring_forward);

  private:
    bool ask_running();
    void answer(QLocalSocket* socket);

    QString name_;
    QLocalServer server_;
    std::function<void()> bring_forward_;
};

}  // namespace norvane::ui
