/*
 * Runs a private Xvfb server and watches its windows over an XCB connection. The Xvfb constructor
 * spawns the server with a pipe end duplicated onto a fixed descriptor and blocks until the server
 * writes its display number there; the destructor terminates the server and reaps it. XWindowWatch
 * connects to a display and selects substructure and structure events on the root. Every wait
 * method pulls from one shared event queue through next_event until its own deadline, so an event
 * consumed by one wait is gone for the next. Queries are blocking round trips whose replies are
 * freed through Reply, and each request that changes state is flushed before returning.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

// The process environment, passed unchanged to Xvfb.
extern char** environ;

namespace norvane::test {
namespace {

// The descriptor on which Xvfb writes its display number.
constexpr int kDisplayFd = 200;

// Reads one byte at a time until a newline, so nothing after the number is consumed. A read
// interrupted by a signal is retried. End of file or a read error returns what has arrived so far,
// which is empty when Xvfb exited without announcing a display.
std::string read_display_number(int fd) {
    std::string text;
    char c = 0;
    while (text.find('\n') == std::string::npos) {
        ssize_t n = ::read(fd, &c, 1);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text += c;
    }
    // Only the newline is removed: "7\n" becomes "7".
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

// XCB hands replies and events to the caller as malloc'd memory, so each one is owned by a
// unique_ptr that frees it. A null reply gives an empty owner, which tests false.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* value) {
    return Reply<T>(value, &std::free);
}

}  // namespace

Xvfb::Xvfb() {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of Xvfb. The dup2 copy onto kDisplayFd is made without
    // that flag, so it is the only end Xvfb inherits.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
    // Xvfb's standard output and error go to /dev/null, so its messages do not mix with test
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string fd_text = std::to_string(kDisplayFd);
    std::vector<std::string> args = {"Xvfb", "-displayfd",  fd_text,     "-screen",
                                     "0",    "1280x800x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawnp searches the PATH for Xvfb and reports failure through its return value, not
    // errno.
    int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed just above. Xvfb's copy is then the only writer, so the
    // pipe reaches end of file when Xvfb exits. Without that close, a failed start would leave the
    // read below blocked.
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("Xvfb could not be started: ") + strerror(spawned));
    }
    // Xvfb writes the number once it accepts clients; the pipe ends early when it fails.
    std::string number = read_display_number(fds[0]);
    ::close(fds[0]);
    // Empty text means the pipe ended before any number arrived, so Xvfb is reaped before the
    // throw.
    if (number.empty()) {
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

// pid_ is valid here: it is set by a successful spawn, and a constructor that throws never reaches
// the destructor.
Xvfb::~Xvfb() {
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

XWindowWatch::XWindowWatch(const std::string& display) {
    // A failed connection is reported through xcb_connection_has_error, so that check comes before
    // any use.
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_))
        throw std::runtime_error("cannot connect to X display " + display);
    // Only the root of the first screen is watched.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // Substructure: windows shown and destroyed; structure: the clients' answers to a ping,
    // which they send to the root window.
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // A checked request, so a refused event mask throws here rather than leaving every later wait
    // to time out.
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    if (auto* error = xcb_request_check(connection_, cookie)) {
        std::free(error);
        throw std::runtime_error("cannot watch the root window");
    }
}

XWindowWatch::~XWindowWatch() {
    // Closing the connection also lets the server destroy windows this client created, such as the
    // one from cover_screen.
    xcb_disconnect(connection_);
}

namespace {

// The next event, or nothing at the deadline.
Reply<xcb_generic_event_t> next_event(xcb_connection_t* connection,
                                      XWindowWatch::Deadline deadline) {
    // Queued events come first. XCB may already have read them from the socket, and poll would not
    // report them.
    for (;;) {
        if (auto* event = xcb_poll_for_event(connection))
            return reply(event);
        if (xcb_connection_has_error(connection))
            throw std::runtime_error("the X connection broke");
        // The time left is truncated to whole milliseconds, so 0.7 ms left counts as the deadline.
        // Poll waits one millisecond longer than the count, so it does not wake just before the
        // deadline and spin.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return reply<xcb_generic_event_t>(nullptr);
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left.count()) + 1);
    }
}

}  // namespace

std::optional<XWindowWatch::Window> XWindowWatch::wait_for_shown(const std::string& title,
                                                                 Deadline deadline) {
    while (auto event = next_event(connection_, deadline)) {
        // The high bit marks events another client sent with SendEvent. Masking it treats those
        // like ordinary notifications.
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
            continue;
        auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
        // The title is read when the window is mapped, so a title set later is not seen. Maps of
        // windows with other titles are consumed and lost.
        if (title_of(mapped->window) == title)
            return mapped->window;
    }
    return std::nullopt;
}

bool XWindowWatch::wait_for_destroyed(Window window, Deadline deadline) {
    while (auto event = next_event(connection_, deadline)) {
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
            continue;
        if (reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window == window)
            return true;
    }
    return false;
}

std::uint32_t XWindowWatch::atom(const char* name) {
    // A blocking round trip. With only_if_exists 0 the server creates a missing atom, and a failed
    // reply gives XCB_ATOM_NONE.
    auto answer = reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string XWindowWatch::title_of(Window window) {
    // _NET_WM_NAME is tried before WM_NAME. At most 256 four-byte units (1024 bytes) are read, so
    // longer titles are cut.
    for (xcb_atom_t property : {atom("_NET_WM_NAME"), xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        auto answer = reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr));
        if (answer && xcb_get_property_value_length(answer.get()) > 0) {
            return std::string(static_cast<const char*>(xcb_get_property_value(answer.get())),
                               xcb_get_property_value_length(answer.get()));
        }
    }
    return {};
}

XWindowWatch::Size XWindowWatch::size(Window window) {
    // A failed geometry request, for instance for a window already destroyed, gives a zero size.
    auto answer =
        reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!answer)
        return {};
    return {answer->width, answer->height};
}

namespace {

// WM_NORMAL_HINTS: flags, x, y, width, height, min width/height, max width/height, ...
constexpr std::uint32_t kMinSizeFlag = 1u << 4;
constexpr std::uint32_t kMaxSizeFlag = 1u << 5;

// Reads the ICCCM size hints, 18 32-bit fields, and returns the pair that starts at first_field
// when the flag is set in field 0: the minimum size is in fields 5 and 6, the maximum in 7 and 8.
// At least 9 fields (36 bytes) are required so that field 8 exists.
std::optional<XWindowWatch::Size> size_hint(xcb_connection_t* connection,
                                            XWindowWatch::Window window, std::uint32_t flag,
                                            int first_field) {
    auto answer = reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                                XCB_ATOM_WM_SIZE_HINTS, 0, 18),
                               nullptr));
    if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) < 4 * 9)
        return std::nullopt;
    const auto* fields = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
    if (!(fields[0] & flag))
        return std::nullopt;
    return XWindowWatch::Size{static_cast<int>(fields[first_field]),
                              static_cast<int>(fields[first_field + 1])};
}

}  // namespace

std::optional<XWindowWatch::Size> XWindowWatch::min_size(Window window) {
    return size_hint(connection_, window, kMinSizeFlag, 5);
}

std::optional<XWindowWatch::Size> XWindowWatch::max_size(Window window) {
    return size_hint(connection_, window, kMaxSizeFlag, 7);
}

void XWindowWatch::request_close(Window window) {
    // An empty event mask with propagation off delivers the message to the client that created the
    // window, which is how a window manager sends WM_DELETE_WINDOW.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

void XWindowWatch::iconify(Window window) {
    // The server handles requests in order, so the property is set before the unmap below and the
    // client can read IconicState when it learns of the unmap.
    const std::uint32_t wm_state = atom("WM_STATE");
    const std::uint32_t iconic[2] = {3, XCB_WINDOW_NONE};  // IconicState, no icon window
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, wm_state, wm_state, 32, 2,
                        iconic);
    xcb_unmap_window(connection_, window);
    xcb_flush(connection_);
}

bool XWindowWatch::ping(Window window, Deadline deadline) {
    const std::uint32_t ping_atom = atom("_NET_WM_PING");
    const std::uint32_t stamp = 0x4e56;  // any value: the answer carries it back
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = ping_atom;
    message.data.data32[1] = stamp;
    // The window is also put in the third field. The client answers by sending the message back to
    // the root, and all three fields are matched against it.
    message.data.data32[2] = window;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    // Other events that arrive while waiting, maps and destroys included, are discarded.
    while (auto event = next_event(connection_, deadline)) {
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            continue;
        auto* answer = reinterpret_cast<xcb_client_message_event_t*>(event.get());
        if (answer->data.data32[0] == ping_atom && answer->data.data32[1] == stamp &&
            answer->data.data32[2] == window)
            return true;
    }
    return false;
}

XWindowWatch::Window XWindowWatch::cover_screen() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // The id comes from this client's own range. With no window manager the window is mapped and
    // raised at once, and it lasts until this connection closes.
    const Window cover = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, cover, root_, 0, 0,
                      screen->width_in_pixels, screen->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection_, cover);
    const std::uint32_t top = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, cover, XCB_CONFIG_WINDOW_STACK_MODE, &top);
    xcb_flush(connection_);
    return cover;
}

bool XWindowWatch::wait_for_above(Window window, Window other, Deadline deadline) {
    // Queries the stacking order again on each check. query_tree lists the root's children from
    // bottom to top, so a higher index means stacked higher.
    const auto above = [&] {
        auto tree =
            reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        // Bottom to top.
        const auto* first = std::find(children, children + count, window);
        const auto* second = std::find(children, children + count, other);
        return first != children + count && second != children + count && first > second;
    };
    // Any event, not only a restack, triggers a new check. The result is false only when
    // next_event reports the deadline.
    while (!above()) {
        if (!next_event(connection_, deadline))
            return false;
    }
    return true;
}

}  // namespace norvane::test
