/*
 * Records, for one launch, the first host whose request timed out and refuses later lookups once
 * one has. unreachable_cause keeps a transport cause of any kind except TransportFailure::other.
 */
#include "engine/reachability.h"

namespace norvane::engine {

std::optional<net::TransportError> unreachable_cause(const std::exception& failure) {
    std::optional<net::TransportError> cause = net::transport_cause(failure);
    if (!cause || cause->failure() == net::TransportFailure::other)
        return std::nullopt;
    return cause;
}

void Reachability::note(const std::exception& failure) {
    // Only the first time-out is kept; later failures never replace the host already named.
    if (silent_host_)
        return;
    std::optional<net::TransportError> cause = net::transport_cause(failure);
    if (cause && cause->failure() == net::TransportFailure::timed_out)
        silent_host_ = cause->host().empty() ? std::string("a service") : cause->host();
}

void Reachability::require_answering() const {
    if (silent_host_)
        throw SkippedLookupError(*silent_host_ + " did not answer earlier in this launch");
}

}  // namespace norvane::engine
