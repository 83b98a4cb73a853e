#include "presence/discord_rpc.h"

#include "presence/presence_service.h"

namespace norvane::presence {
namespace {

// The process's one presence service. It is destroyed at exit, which cuts the loop's wait
// short and lets a cycle in progress finish (each step of it is bounded by the client's
// time-out), so the loop never runs on into torn-down statics. Returns nothing when even
// building it failed: the launcher then runs without a presence.
PresenceService* service() {
    static PresenceService* const instance = []() -> PresenceService* {
        try {
            static PresenceService built(default_presence_parts());
            return &built;
        } catch (...) {
            return nullptr;
        }
    }();
    return instance;
}

}  // namespace

void start_rpc() {
    if (PresenceService* s = service()) s->start_rpc();
}

void update_idle() {
    if (PresenceService* s = service()) s->update_idle();
}

void update_playing(const std::string& version) {
    if (PresenceService* s = service()) s->update_playing(version);
}

void stop_rpc() {
    if (PresenceService* s = service()) s->stop_rpc();
}

}  // namespace norvane::presence
