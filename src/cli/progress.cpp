/*
 * Implements ProgressLine: installers report through the three callbacks of record(), which store
 * the status text, the current count and the maximum. On a terminal it redraws one line, with the
 * status cut to 41 characters plus "..." or padded to 44, followed by a bar. A new status resets
 * count and maximum to zero. finish ends a drawn line with a line break, and the destructor calls
 * it.
 */
#include "cli/progress.h"

#include <algorithm>

#include "config/escape.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace norvane::cli {
namespace {

constexpr int kBarWidth = 24;
constexpr std::size_t kStatusWidth = 44;
// Progress alone redraws the line at most this often; a new status or the end always does.
constexpr std::chrono::milliseconds kRedrawInterval{50};

}  // namespace

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

ProgressLine::ProgressLine(std::FILE* stream, bool terminal)
    : stream_(stream), terminal_(terminal) {}

ProgressLine::~ProgressLine() {
    finish();
}

engine::CallbackRecord ProgressLine::record() {
    return {[this](const std::string& text) { status(text); },
            [this](std::int64_t value) { progress(value); },
            [this](std::int64_t value) { maximum(value); }};
}

void ProgressLine::status(const std::string& text) {
    status_ = config::escape_control_characters(text);
    value_ = max_ = 0;
    if (terminal_) {
        draw();
    } else {
        std::fprintf(stream_, "%s\n", status_.c_str());
        std::fflush(stream_);
    }
}

void ProgressLine::progress(std::int64_t value) {
    value_ = value;
    if (terminal_)
        draw(value_ == max_);
}

void ProgressLine::maximum(std::int64_t value) {
    max_ = value;
    if (terminal_)
        draw();
}

void ProgressLine::draw(bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_draw_ < kRedrawInterval)
        return;
    last_draw_ = now;
    std::string text = status_.size() > kStatusWidth
                           ? status_.substr(0, kStatusWidth - 3) + "..."
                           : status_ + std::string(kStatusWidth - status_.size(), ' ');
    std::string line = text;
    if (max_ > 0) {
        // The value is clamped to 0..max_ so the bar never overflows; e.g. 5 of 12 gives 24 * 5 /
        // 12 = 10 '#' and 14 '.'.
        int filled = static_cast<int>(kBarWidth * std::clamp<std::int64_t>(value_, 0, max_) / max_);
        line += " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                std::to_string(value_) + "/" + std::to_string(max_);
    }
    // \r back to the start, \033[K clears what a longer line left behind.
    std::fprintf(stream_, "\r%s\033[K", line.c_str());
    std::fflush(stream_);
    drawn_ = true;
}

void ProgressLine::finish() {
    if (drawn_) {
        std::fprintf(stream_, "\n");
        std::fflush(stream_);
        drawn_ = false;
    }
}

}  // namespace norvane::cli
