// How the command-line front end shows an installation: on a terminal, one line redrawn in
// place with the status and a bar of files done; elsewhere (a pipe, a file), each status text
// on a line of its own and no progress. Status texts have their control characters escaped.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/callback.h"

namespace norvane::cli {

class ProgressLine {
  public:
    // Writes to `stream`; `terminal` chooses the redrawn line.
    ProgressLine(std::FILE* stream, bool terminal);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A callback record reporting here, for the installers.
    engine::CallbackRecord record();

    // Ends the redrawn line so that further output starts on a fresh one.
    void finish();

  private:
    void status(const std::string& text);
    void progress(std::int64_t value);
    void maximum(std::int64_t value);
    void draw(bool force = true);

    std::FILE* stream_;
    bool terminal_;
    bool drawn_ = false;
    std::string status_;
    std::int64_t value_ = 0;
    std::int64_t max_ = 0;
    std::chrono::steady_clock::time_point last_draw_{};
};

// Whether `stream` is a terminal.
bool is_terminal(std::FILE* stream);

}  // namespace norvane::cli
