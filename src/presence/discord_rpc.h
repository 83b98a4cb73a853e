// Discord Rich Presence: the launcher's status on the user's Discord profile.
//
// One connection per process, kept by a background loop that retries every 30 seconds
// while Discord is absent. Every operation may be called from any thread, and no failure of
// the service ever reaches its caller; its messages go to standard output.
#pragma once

#include <string>

namespace norvane::presence {

// Starts the background loop on a daemon thread. Called once per process.
void start_rpc();
// Shows "Waiting in Launcher" (now when connected, else at the next connection).
void update_idle();
// Shows "Playing {version}".
void update_playing(const std::string& version);
// Closes the connection and prints "[Discord RPC] Disconnected.".
void stop_rpc();

}  // namespace norvane::presence
