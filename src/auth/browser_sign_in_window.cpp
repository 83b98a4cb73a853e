// The sign-in window mode through the player's default browser (browser_sign_in.h): a loopback
// listener for the browser's return, and a small window of ours that says where the sign-in
// goes on and offers Cancel.
#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "auth/browser_sign_in.h"
#include "auth/microsoft_auth.h"
#include "auth/microsoft_auth_window.h"
#include "platform/app_identity.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace norvane::auth::microsoft_auth_window {
namespace {

namespace flow = browser_sign_in;

constexpr const char* kTitle = "NorvaneClient - Sign in with Microsoft";
constexpr const char* kWaiting = "Finish signing in in your browser";
// How long the browser gets to take the last page before the window closes anyway.
constexpr int kFarewellMs = 5000;

// Listens on the loopback interface: 127.0.0.1 at a free port, and the same port on ::1 where
// the system has it (a browser may look "localhost" up as either).
class LoopbackListener {
  public:
    using OnRequest = std::function<void(QTcpSocket* socket, const QByteArray& head)>;

    explicit LoopbackListener(OnRequest on_request) : on_request_(std::move(on_request)) {}

    // The port; throws std::runtime_error with Qt's text when nothing can listen.
    quint16 listen() {
        auto v4 = std::make_unique<QTcpServer>();
        if (!v4->listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error(v4->errorString().toStdString());
        const quint16 port = v4->serverPort();
        watch(std::move(v4));
        auto v6 = std::make_unique<QTcpServer>();
        if (v6->listen(QHostAddress::LocalHostIPv6, port))
            watch(std::move(v6));
        return port;
    }

  private:
    void watch(std::unique_ptr<QTcpServer> server) {
        QTcpServer* raw = server.get();
        QObject::connect(raw, &QTcpServer::newConnection, raw, [this, raw] {
            while (QTcpSocket* socket = raw->nextPendingConnection())
                read_head(socket);
        });
        servers_.push_back(std::move(server));
    }

    // Collects the request head (up to its blank line, within the size limit), then hands it
    // over once.
    void read_head(QTcpSocket* socket) {
        struct Head {
            QByteArray bytes;
            bool answered = false;
        };
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto head = std::make_shared<Head>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            if (head->answered)
                return;
            head->bytes.append(socket->readAll());
            const qsizetype end = head->bytes.indexOf("\r\n\r\n");
            const auto limit = static_cast<qsizetype>(flow::kMaxRequestHead);
            if (end < 0 && head->bytes.size() <= limit)
                return;
            head->answered = true;
            // Cut off at the limit: answered as a malformed request.
            on_request_(socket, end < 0 || end > limit ? QByteArray() : head->bytes.left(end));
        });
    }

    OnRequest on_request_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
};

void send_reply(QTcpSocket* socket, const flow::Reply& reply) {
    socket->write(QByteArray::fromStdString(flow::response_bytes(reply)));
    socket->disconnectFromHost();  // after the bytes are out
}

void use_dark_look(QApplication& app) {
    app.setStyle(QStyleFactory::create("Fusion"));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor("#1a1a1a"));
    palette.setColor(QPalette::WindowText, QColor("#e6e6e6"));
    palette.setColor(QPalette::Button, QColor("#2b2b2b"));
    palette.setColor(QPalette::ButtonText, QColor("#e6e6e6"));
    palette.setColor(QPalette::Base, QColor("#2b2b2b"));
    palette.setColor(QPalette::Text, QColor("#e6e6e6"));
    palette.setColor(QPalette::Link, QColor("#4aa3ff"));
    app.setPalette(palette);
    const QString icon = QString::fromStdString(platform::program_dir()) + "/assets/logo.png";
    if (QFileInfo::exists(icon))
        app.setWindowIcon(QIcon(icon));
}

// The window: the waiting text, "Open the page again" and Cancel.
std::unique_ptr<QWidget> make_window(const std::function<void()>& open_page) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(kTitle);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(24, 20, 24, 16);
    auto* heading = new QLabel(kWaiting);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setBold(true);
    heading->setFont(font);
    auto* text = new QLabel(
        "Microsoft's sign-in page is open in your web browser. This window closes by itself "
        "once you are signed in.");
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    auto* again = new QPushButton("Open the page again");
    auto* cancel = new QPushButton("Cancel");
    QObject::connect(again, &QPushButton::clicked, window.get(), open_page);
    QObject::connect(cancel, &QPushButton::clicked, window.get(), &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(again);
    buttons->addStretch();
    buttons->addWidget(cancel);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    window->setFixedWidth(420);
    return window;
}

int run_browser_sign_in(int& argc, char** argv) {
    // The launcher reads the result line to the end of the stream: neither the browser nor
    // any other program started from here may hold the stream open.
    platform::keep_standard_streams_private();
    QApplication app(argc, argv);
    use_dark_look(app);
    bool done = false;
    auto finish = [&done](const std::vector<std::string>& lines) {
        if (done)
            return false;
        done = true;
        for (const std::string& line : lines)
            write_line(line);
        return true;
    };

    flow::Attempt attempt;
    std::unique_ptr<QWidget> window;
    LoopbackListener listener([&](QTcpSocket* socket, const QByteArray& head) {
        const flow::Reply reply = done ? flow::Reply{410, "Gone", "", {}}
                                       : flow::answer_request(head.toStdString(), attempt);
        send_reply(socket, reply);
        if (!reply.result_lines.empty() && finish(reply.result_lines)) {
            // The window goes once the browser has its page (or after a while regardless).
            QPointer<QWidget> target = window.get();
            auto close = [target] {
                if (target)
                    target->close();
            };
            QObject::connect(socket, &QTcpSocket::disconnected, window.get(), close);
            QTimer::singleShot(kFarewellMs, window.get(), close);
        }
    });

    try {
        attempt = flow::new_attempt(listener.listen());
    } catch (const std::exception& e) {
        write_line(std::string("ERROR:Cannot wait for the browser's answer: ") + e.what());
        return 0;
    }
    const std::string url = flow::authorization_url(config::endpoints(), attempt);
    auto open_page = [&url] { platform::open_url(url); };
    try {
        open_page();
    } catch (const std::exception& e) {
        write_line(std::string("ERROR:Cannot open the web browser: ") + e.what());
        return 0;
    }
    window = make_window([&open_page] {
        try {
            open_page();
        } catch (const std::exception&) {
            // The first opening worked; the player still has that page.
        }
    });
    window->show();
    app.exec();
    finish({std::string(kClosedLine)});
    return 0;
}

}  // namespace

int main(int& argc, char** argv) {
    if (!sign_in_available()) {
        write_line(std::string("ERROR:") + kSignInUnavailableMessage);
        return 0;
    }
    return run_browser_sign_in(argc, argv);
}

}  // namespace norvane::auth::microsoft_auth_window
