// The sign-in window: a Qt WebEngine view over the handlers of microsoft_auth_window.h.
#include <QApplication>
#include <QByteArray>
#include <QMetaObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "auth/microsoft_auth.h"
#include "auth/microsoft_auth_window.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace norvane::auth::microsoft_auth_window {
namespace {

constexpr const char* kTitle = "NorvaneClient - Sign in with Microsoft";
constexpr int kWidth = 500;
constexpr int kHeight = 660;

// Chromium switches that keep the embedded browser from calling home on its own (updates,
// sync, field trials); the sign-in page needs none of that.
constexpr const char* kQuietChromiumFlags =
    "--disable-background-networking --disable-component-update --disable-sync "
    "--disable-domain-reliability --no-first-run --no-default-browser-check";

bool running_as_root() {
#ifdef _WIN32
    return false;
#else
    return geteuid() == 0;
#endif
}

// Settles the browser's switches before it starts. Chromium refuses to start its sandbox for
// the root user, so the sandbox is turned off then, and only then.
void prepare_browser_environment() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty())
        flags += ' ';
    flags += kQuietChromiumFlags;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    if (running_as_root())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

std::string address_of(const QUrl& url) {
    return url.toEncoded().toStdString();
}

int run_window(int& argc, char** argv, const std::string& auth_url) {
    prepare_browser_environment();
    QApplication app(argc, argv);

    // A private profile: nothing of the session (cookies, cache) is kept on disk. Declared
    // before the view, so that it outlives the page that uses it.
    QWebEngineProfile profile;
    QWebEngineView view;
    view.setPage(new QWebEnginePage(&profile, &view));
    view.setWindowTitle(kTitle);
    view.setFixedSize(kWidth, kHeight);

    AuthWindowHandlers handlers(
        write_line,
        [&view] { QMetaObject::invokeMethod(&view, &QWidget::close, Qt::QueuedConnection); },
        [&view]() -> std::optional<std::string> { return address_of(view.url()); });
    QMetaObject::Connection changed = QObject::connect(
        &view, &QWebEngineView::urlChanged,
        [&handlers](const QUrl& url) { handlers.on_url_changed(address_of(url)); });
    QMetaObject::Connection loaded = QObject::connect(&view, &QWebEngineView::loadFinished,
                                                      [&handlers](bool) { handlers.on_loaded(); });

    view.setUrl(QUrl::fromEncoded(QByteArray::fromStdString(auth_url)));
    view.show();
    app.exec();
    // The page may still report while it is torn down; nobody is listening any more.
    QObject::disconnect(changed);
    QObject::disconnect(loaded);
    handlers.on_closed();
    return 0;
}

}  // namespace

int main(int& argc, char** argv) {
    if (!sign_in_available()) {
        write_line(std::string("ERROR:") + kSignInUnavailableMessage);
        return 0;
    }
    return run_window(argc, argv, get_auth_url());
}

}  // namespace norvane::auth::microsoft_auth_window
