// What one launch has learnt about the network. A request that waited out its time-out (a
// black hole: the connection accepted, or never completing, and no answer) marks the network
// silent for the rest of the launch, so that the launch's other optional lookups (the Fabric
// game list, CustomSkinLoader, a missing Java runtime) are skipped at once instead of each
// waiting out a time-out of its own: the whole launch waits about one time-out, not one per
// service. A refused connection fails at once and marks nothing. A request made for the launch
// before the engine starts (the launcher's session renewal) counts too: the launcher notes its
// failure here and hands the object to the engine (LaunchServices::network).
//
// One object a launch, used by one thread at a time.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "net/http.h"

namespace norvane::engine {

// The transport failure behind `failure` when the network is to blame: a connection refused,
// a host name not resolved, or a time-out. None when a service answered (an error status, a
// bad answer) or the transport failed otherwise (TLS, an answer broken off).
std::optional<net::TransportError> unreachable_cause(const std::exception& failure);

// An optional lookup that was not tried because the network is silent. The message reads
// "{host} did not answer earlier in this launch".
class SkippedLookupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Reachability {
  public:
    // Runs `lookup` unless the network is silent (SkippedLookupError then). A failure of the
    // lookup is passed on, after a time-out among its causes has marked the network silent.
    template <typename Lookup>
    auto lookup(Lookup&& run) -> decltype(run()) {
        require_answering();
        try {
            return run();
        } catch (const std::exception& failure) {
            note(failure);
            throw;
        }
    }

    // Marks the network silent when a time-out is among the failure's causes
    // (net::transport_cause).
    void note(const std::exception& failure);
    // Throws SkippedLookupError when the network is silent.
    void require_answering() const;

    // The host whose request timed out; none while every request was answered or refused.
    const std::optional<std::string>& silent_host() const { return silent_host_; }

  private:
    std::optional<std::string> silent_host_;
};

}  // namespace norvane::engine
