// The main window: construction, images and background, close handling.
#include "ui/ui_components.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QResizeEvent>
#include <QWindow>
#include <filesystem>
#include <future>
#include <iostream>

#include "platform/app_identity.h"
#include "ui/log_console.h"

namespace norvane::ui {
namespace {

// The window's first and smallest size: every screen is laid out for at least this much
// room, and the background is never scaled smaller.
constexpr int kMinimumWidth = 1050;
constexpr int kMinimumHeight = 650;

std::string asset_path(const WindowServices& services, const std::string& name) {
    const std::filesystem::path dir = services.resource_dir ? services.resource_dir() : "";
    return (dir / "assets" / name).string();
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Decodes an image file; throws with the decoder's message when it cannot.
QImage decode_image(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error(reader.errorString().toStdString());
    }
    return image;
}

QImage shown_at(const QImage& image, int width, int height) {
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// One packaged image decoded (and scaled) off the UI thread: the images wanted, or the
// failure's message. No file: neither.
struct Decoded {
    std::vector<QImage> images;
    std::optional<std::string> error;
};

template <typename Make>
std::future<Decoded> decode_async(const std::string& path, Make make) {
    return std::async(std::launch::async, [path, make] {
        Decoded decoded;
        try {
            if (file_exists(path)) {
                decoded.images = make(decode_image(path));
            }
        } catch (const std::exception& e) {
            decoded.images.clear();
            decoded.error = e.what();
        }
        return decoded;
    });
}

}  // namespace

// The packaged images being decoded on workers, started as the window's construction
// begins and taken by load_images.
struct NorvaneClientUI::PendingImages {
    std::future<Decoded> logo;
    std::future<Decoded> background;
    std::future<Decoded> banner;
};

std::unique_ptr<NorvaneClientUI::PendingImages> NorvaneClientUI::start_image_decoding() const {
    auto pending = std::make_unique<PendingImages>();
    pending->logo = decode_async(logo_path, [](const QImage& image) {
        return std::vector<QImage>{shown_at(image, 90, 90), shown_at(image, 40, 40)};
    });
    pending->background = decode_async(bg_path, [](const QImage& image) {
        // Kept in the form the scaling works in, so a resize does not convert it again.
        return std::vector<QImage>{image.convertToFormat(QImage::Format_RGB32)};
    });
    pending->banner = decode_async(banner_path, [](const QImage& image) {
        return std::vector<QImage>{shown_at(image, 800, 160)};
    });
    return pending;
}

std::string resource_path(const std::string& relative_path) {
    return (std::filesystem::path(platform::program_dir()) / relative_path).string();
}

NorvaneClientUI::NorvaneClientUI(WindowServices services)
    : services_(std::move(services)),
      console_queue_(std::make_shared<ConsoleQueue>(
          this, [this](const QString& block) { append_to_console(block); },
          [this] { scroll_console_to_end(); })) {
    // Work the first frame waits for, started on workers before anything else: the font
    // database (the system's font configuration is read once a process) and the images.
    font_warmup_ = std::async(std::launch::async, [] { (void)QFontDatabase::families(); });
    logo_path = asset_path(services_, "logo.png");
    bg_path = asset_path(services_, "background.png");
    banner_path = asset_path(services_, "dashboard_banner.jpg");
    pending_images_ = start_image_decoding();

    platform::set_app_user_model_id("talvex.lumenfold.norvaneclient.launcher");
    config_data = services_.load_config();
    make_game_folder_at_start();

    setWindowTitle("NorvaneClient Launcher 1.0.1v");
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth, kMinimumHeight);
    // The icon is decoded meanwhile and set once the window is built.
    auto icon = decode_async(asset_path(services_, "logo.ico"),
                             [](const QImage& image) { return std::vector<QImage>{image}; });
    apply_dark_appearance();

    color_norvane = "#ff4500";
    color_norvane_hover = "#ff6a00";
    color_bg_dark = "#0d0d11";
    color_card_bg = "#16161f";
    color_border = "#2a2a35";
    color_accent_red = "#d63031";

    current_user = "";
    login_mode = "offline";
    is_launching = false;

    load_images();

    bg_label = new QLabel(this);
    bg_label->setObjectName("bg_label");
    bg_label->setAlignment(Qt::AlignCenter);
    bg_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    bg_label->setAutoFillBackground(true);
    setCentralWidget(bg_label);
    auto* screens = new QGridLayout(bg_label);
    screens->setContentsMargins(0, 0, 0, 0);
    screens->setSizeConstraint(QLayout::SetNoConstraint);

    create_login_screen();
    create_main_dashboard();

    services_.start_rpc();
    check_auto_login();
    update_bg_image();

    if (const Decoded icon_image = icon.get(); !icon_image.images.empty()) {
        setWindowIcon(QIcon(QPixmap::fromImage(icon_image.images[0])));
    }
}

NorvaneClientUI::~NorvaneClientUI() {
    console_queue_->detach();
}

void NorvaneClientUI::make_game_folder_at_start() {
    const auto dir = config_data.find("minecraft_dir");
    if (dir == config_data.end() || !dir->is_string() || dir->get<std::string>().empty()) {
        return;
    }
    try {
        services_.initialize_folders(dir->get<std::string>());
    } catch (const std::exception& e) {
        // The window opens all the same; PLAY refuses until the folder can be used.
        game_folder_error_ = e.what();
        log_to_console("[System Error] " + *game_folder_error_ +
                       ". Choose another game folder in the Settings tab.");
    }
}

void NorvaneClientUI::load_images() {
    logo_image.reset();
    logo_small.reset();
    bg_decoded.reset();
    bg_image = QPixmap();
    banner_image.reset();

    // The three files are decoded side by side; the results are taken in order. The
    // constructor's call takes the images its screens show and leaves the background, the
    // slowest, decoding while the screens are built (update_bg_image takes it).
    const bool constructing = pending_images_ != nullptr;
    std::unique_ptr<PendingImages> pending =
        constructing ? std::move(pending_images_) : start_image_decoding();
    const Decoded logo_images = pending->logo.get();
    if (logo_images.error) {
        std::cout << "Error loading logo: " << *logo_images.error << std::endl;
    } else if (!logo_images.images.empty()) {
        logo_image = QPixmap::fromImage(logo_images.images[0]);
        logo_small = QPixmap::fromImage(logo_images.images[1]);
    }
    const Decoded banner_images = pending->banner.get();
    if (banner_images.error) {
        std::cout << "Error loading banner: " << *banner_images.error << std::endl;
    } else if (!banner_images.images.empty()) {
        banner_image = QPixmap::fromImage(banner_images.images[0]);
    }
    if (constructing) {
        pending_images_ = std::move(pending);
    } else {
        take_background(*pending);
    }
}

void NorvaneClientUI::take_background(PendingImages& pending) {
    const Decoded background_image = pending.background.get();
    if (background_image.error) {
        std::cout << "Error loading background: " << *background_image.error << std::endl;
    } else if (!background_image.images.empty()) {
        bg_decoded = background_image.images[0];
    }
}

void NorvaneClientUI::update_bg_image() {
    if (pending_images_) {
        take_background(*std::exchange(pending_images_, nullptr));
    }
    if (bg_decoded) {
        const int w = std::max(width(), kMinimumWidth);
        const int h = std::max(height(), kMinimumHeight);
        bg_image = QPixmap::fromImage(
            bg_decoded->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        bg_label->setPixmap(bg_image);
        // The picture covers the label: no fill under it, nor under the label.
        bg_label->setAutoFillBackground(false);
        bg_label->setAttribute(Qt::WA_OpaquePaintEvent, true);
    } else {
        bg_label->setAutoFillBackground(true);
        bg_label->setAttribute(Qt::WA_OpaquePaintEvent, false);
        QPalette p = bg_label->palette();
        p.setColor(QPalette::Window, theme_color(color_bg_dark));
        bg_label->setPalette(p);
    }
}

void NorvaneClientUI::on_resize(QEvent* /*event*/) {
    // Only the window's own resize and move events reach here; those of its children
    // never do.
    if (bg_label != nullptr) {
        update_bg_image();
    }
}

void NorvaneClientUI::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    on_resize(event);
}

void NorvaneClientUI::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    on_resize(event);
}

void NorvaneClientUI::closeEvent(QCloseEvent* event) {
    event->accept();
    on_close();
}

void NorvaneClientUI::bring_to_front() {
    const Qt::WindowStates state = windowState() & ~(Qt::WindowMinimized | Qt::WindowActive);
    setWindowState(state);
    // The window system's view too: a window minimised a moment ago may not have reached the
    // widget's state yet, and setWindowState above then changes nothing.
    if (QWindow* handle = windowHandle()) {
        handle->setWindowStates(state);
    }
    show();
    raise();
    activateWindow();
}

void NorvaneClientUI::on_close() {
    services_.stop_rpc();
    hide();
    QCoreApplication::quit();
}

}  // namespace norvane::ui
