#include "ui/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>

namespace norvane::ui {
namespace {

constexpr const char* kRequest = "show\n";
constexpr const char* kAnswer = "ok\n";
// A request is one short line; anything longer is not one of ours.
constexpr qint64 kLongestRequest = 64;
// How long a later start waits: to connect, and for the running launcher to answer (its
// window may still be being built).
constexpr int kConnectMs = 3000;
constexpr int kAnswerMs = 10000;
// How long a start waits for another one that is deciding at the same moment.
constexpr int kLockMs = 10000;

}  // namespace

QString single_instance_name(const std::string& user, const std::string& data_dir) {
    const QByteArray key = QByteArray::fromStdString(user + '\n' + data_dir);
    const QString name =
        "norvaneclient-" +
        QString::fromLatin1(
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
#ifndef _WIN32
    // A socket path longer than about a hundred bytes cannot be listened on.
    constexpr qsizetype kLongestSocketPath = 100;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString in_runtime = QDir(runtime).filePath(name);
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() &&
        QFile::encodeName(in_runtime).size() <= kLongestSocketPath) {
        return in_runtime;
    }
#endif
    return name;
}

SingleInstance::SingleInstance(const QString& name) : name_(name) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::hand_over_to_running() {
    // The lock file sits beside nothing of the launcher's: in the temporary folder, named
    // like the socket.
    QLockFile lock(QDir(QDir::tempPath()).filePath(QFileInfo(name_).fileName() + ".lock"));
    const bool locked = lock.tryLock(kLockMs);
    if (ask_running()) {
        return true;
    }
    // Nobody answers: a socket file left by a launcher that was killed is in the way.
    if (locked) {
        QLocalServer::removeServer(name_);
    }
    server_.listen(name_);  // when this fails the launcher runs alone
    return false;
}

bool SingleInstance::ask_running() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectMs)) {
        return false;
    }
    socket.write(kRequest);
    socket.waitForBytesWritten(kConnectMs);
    // The answer only says the window came forward; asked is asked.
    socket.waitForReadyRead(kAnswerMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::on_request(std::function<void()> bring_forward) {
    bring_forward_ = std::move(bring_forward);
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket,
                             &QLocalSocket::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [this, socket] { answer(socket); });
        }
    });
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest) {
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(kLongestRequest + 1);
    if (line == kRequest && bring_forward_) {
        bring_forward_();
        socket->write(kAnswer);
    }
    socket->disconnectFromServer();
}

}  // namespace norvane::ui
