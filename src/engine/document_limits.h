// The largest documents the engine reads whole, each far above the largest real one (in
// brackets). A document read takes many times its size in memory, so a bigger one is refused
// before it is read, whether it is fetched or found on disk.
#pragma once

#include <cstdint>

namespace norvane::engine {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

inline constexpr std::uint64_t kMaxVersionManifest = 16 * kMiB;  // [0.3 MB, growing]
inline constexpr std::uint64_t kMaxVersionProfile = 4 * kMiB;    // [35 kB]
inline constexpr std::uint64_t kMaxAssetIndex = 16 * kMiB;       // [0.4 MB]
inline constexpr std::uint64_t kMaxRuntimeList = 4 * kMiB;       // [13 kB]
inline constexpr std::uint64_t kMaxRuntimeManifest = 16 * kMiB;  // [0.1 MB]
// The game and loader lists and a loader profile.
inline constexpr std::uint64_t kMaxFabricDocument = 16 * kMiB;  // [0.1 MB, growing]

}  // namespace norvane::engine
