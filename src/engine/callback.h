// The progress callback record handed to the installation operations: status texts, the
// current progress and its maximum. Any member may be empty. The operations call them on
// the thread that runs the installation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace norvane::engine {

struct CallbackRecord {
    std::function<void(const std::string&)> setStatus;
    std::function<void(std::int64_t)> setProgress;
    std::function<void(std::int64_t)> setMax;

    void status(const std::string& text) const {
        if (setStatus)
            setStatus(text);
    }
    void progress(std::int64_t value) const {
        if (setProgress)
            setProgress(value);
    }
    void max(std::int64_t value) const {
        if (setMax)
            setMax(value);
    }
};

}  // namespace norvane::engine
