// A private X server for tests of real windows, and a client that watches them.
//
// Xvfb picks a free display itself (-displayfd), so tests may run side by side; the
// constructor returns once the server accepts clients, the destructor stops it and waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace norvane::test {

class Xvfb {
  public:
    Xvfb();  // throws std::runtime_error when the server cannot be started
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", the value for DISPLAY.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A client of an X server without a window manager: it sees top-level windows being shown
// and destroyed (from the moment it is constructed), reads their size and size hints, and
// asks them to close as a window manager does when the user clicks the close button.
class XWindowWatch {
  public:
    using Window = std::uint32_t;
    using Deadline = std::chrono::steady_clock::time_point;

    explicit XWindowWatch(const std::string& display);
    ~XWindowWatch();
    XWindowWatch(const XWindowWatch&) = delete;
    XWindowWatch& operator=(const XWindowWatch&) = delete;

    // The next top-level window with this title to be shown; nothing at the deadline.
    std::optional<Window> wait_for_shown(const std::string& title, Deadline deadline);
    // Waits until the window has been destroyed; false at the deadline.
    bool wait_for_destroyed(Window window, Deadline deadline);

    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    Size size(Window window);
    // The minimum and maximum sizes the window asks for (WM_NORMAL_HINTS); nothing when it
    // sets none.
    std::optional<Size> min_size(Window window);
    std::optional<Size> max_size(Window window);

    // Sends WM_DELETE_WINDOW.
    void request_close(Window window);

    // Minimises the window as a window manager does: WM_STATE becomes IconicState and the
    // window is unmapped.
    void iconify(Window window);
    // Sends the window's client a _NET_WM_PING and waits for its answer, which proves that the
    // client has handled every event it got before; false at the deadline.
    bool ping(Window window, Deadline deadline);
    // A window of this client's own over the whole screen, shown above every other.
    Window cover_screen();
    // Waits until `window` is stacked above `other`; false at the deadline.
    bool wait_for_above(Window window, Window other, Deadline deadline);

  private:
    std::string title_of(Window window);
    std::uint32_t atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    Window root_ = 0;
};

}  // namespace norvane::test
