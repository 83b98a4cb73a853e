// Unpacking natives jars (zip archives) into a version's natives folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace norvane::engine {

// Unpacks the entries of `jar` that natives_entry_target() keeps into `natives_dir`. Every
// entry is checked before anything is written, so a jar with an escaping entry, a symbolic
// link or a file that other entries use as a folder writes nothing (UnsafeDocumentError naming
// the jar, the entry and what is wrong with it). Each file is written beside its
// target and renamed into place, replacing an older copy. Throws InstallError naming the jar
// when it cannot be read.
void extract_natives(const std::filesystem::path& jar, const std::filesystem::path& natives_dir,
                     const std::vector<std::string>& exclude);

}  // namespace norvane::engine
