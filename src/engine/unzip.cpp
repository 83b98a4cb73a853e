/*
 * Unpacks the natives entries of a jar into a folder with libzip, in two passes. plan_entries
 * reads every entry name and lets natives_entry_target choose each target or skip the entry. It
 * refuses symbolic links and names that would be both a file and a folder, so a refused archive
 * stops before anything is written. extract_natives then writes the planned entries one by one,
 * each through a temporary file renamed onto its target. The archive and each opened entry are
 * held by unique_ptrs that close them on every exit, including exceptions.
 */
#include "engine/unzip.h"

#include <zip.h>

#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "engine/errors.h"
#include "engine/natives.h"
#include "engine/safe_path.h"

namespace norvane::engine {
namespace {

// zip_discard closes the archive without writing anything back into the jar.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

Archive open_archive(const std::filesystem::path& jar) {
    int error = 0;
    // libzip takes UTF-8 names on every system.
    zip_t* archive = zip_open(path_utf8(jar).c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        // The code is wrapped in a zip_error_t so zip_error_strerror can describe it, and
        // zip_error_fini releases it after the text is copied.
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        std::string reason = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw InstallError("Cannot open natives archive " + path_utf8(jar) + ": " + reason);
    }
    return Archive(archive);
}

// One entry to unpack: its index in the archive, the name as stored, and the path it is written
// to.
struct Planned {
    zip_uint64_t index;
    std::string name;
    std::filesystem::path target;
};

[[noreturn]] void refuse_entry(const std::filesystem::path& jar, const std::string& name,
                               const std::string& why) {
    throw UnsafeDocumentError("Natives archive " + path_utf8(jar) + ": entry \"" + name +
                              "\" is refused: " + why);
}

// Whether the entry was stored as a symbolic link (by a Unix zip tool).
bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
    // Entries from other systems, or whose attributes cannot be read, count as not links.
    constexpr zip_uint32_t kTypeBits = 0170000, kLink = 0120000;  // st_mode, in the high half
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    return zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
           system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kTypeBits) == kLink;
}

// Refuses a file entry that other entries also use as a folder ("a" and "a/b").
void refuse_file_used_as_folder(const std::vector<Planned>& planned,
                                const std::filesystem::path& jar) {
    // Only planned entries are compared. With planned "a" and "a/b", the prefix of "a/b" before
    // its slash is "a", a planned file, so the archive is refused.
    std::set<std::string> files;
    for (const Planned& entry : planned)
        files.insert(entry.name);
    for (const Planned& entry : planned) {
        for (std::size_t slash = entry.name.find('/'); slash != std::string::npos;
             slash = entry.name.find('/', slash + 1)) {
            std::string folder = entry.name.substr(0, slash);
            if (files.contains(folder))
                refuse_entry(jar, folder, "it is a file, and the folder of \"" + entry.name + "\"");
        }
    }
}

std::vector<Planned> plan_entries(zip_t* archive, const std::filesystem::path& jar,
                                  const std::filesystem::path& natives_dir,
                                  const std::vector<std::string>& exclude) {
    std::vector<Planned> planned;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        // libzip is asked to guess the encoding of names not marked as UTF-8.
        const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!name)
            throw InstallError("Cannot read natives archive " + path_utf8(jar));
        std::optional<std::filesystem::path> target;
        try {
            target = natives_entry_target(name, exclude, natives_dir);
        } catch (const UnsafeDocumentError& e) {
            // The rethrow adds the archive's path to the message of the target check.
            throw UnsafeDocumentError("Natives archive " + path_utf8(jar) + ": " + e.what());
        }
        // Only entries that would be written are checked for being links.
        if (target && is_symbolic_link(archive, index))
            refuse_entry(jar, name, "it is a symbolic link");
        if (target)
            planned.push_back({index, name, std::move(*target)});
    }
    refuse_file_used_as_folder(planned, jar);
    return planned;
}

void copy_entry(zip_t* archive, const Planned& entry, const std::filesystem::path& temp) {
    Entry source(zip_fopen_index(archive, entry.index, 0));
    if (!source)
        throw std::runtime_error(zip_strerror(archive));
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot create the file");
    char buffer[65536];
    zip_int64_t n;
    // zip_fread returns 0 at the end and a negative value on a read error, which ends the loop and
    // is reported below.
    while ((n = zip_fread(source.get(), buffer, sizeof buffer)) > 0) {
        if (!out.write(buffer, static_cast<std::streamsize>(n)))
            throw std::runtime_error("cannot write the file");
    }
    if (n < 0)
        throw std::runtime_error(zip_file_strerror(source.get()));
    // Closing flushes the stream; a write error seen only then is still caught by the check that
    // follows.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write the file");
}

// Writes one entry beside its target and renames it into place.
void write_entry(zip_t* archive, const Planned& entry, const std::filesystem::path& jar) {
    std::filesystem::path temp = entry.target;
    // Writing to "<target>.unpacking" and renaming means a half-written file never sits at the
    // target. On failure the temporary file is removed, and the error becomes an InstallError
    // naming the target and the jar.
    temp += ".unpacking";
    try {
        std::filesystem::create_directories(entry.target.parent_path());
        copy_entry(archive, entry, temp);
        std::filesystem::rename(temp, entry.target);
    } catch (const std::exception& e) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        throw InstallError("Cannot unpack " + path_utf8(entry.target) + " from " + path_utf8(jar) +
                           ": " + e.what());
    }
}

}  // namespace

void extract_natives(const std::filesystem::path& jar, const std::filesystem::path& natives_dir,
                     const std::vector<std::string>& exclude) {
    Archive archive = open_archive(jar);
    // All entries are planned before the first write, so a refusal leaves natives_dir unchanged. A
    // write failure stops at that entry and leaves the earlier ones in place.
    for (const Planned& entry : plan_entries(archive.get(), jar, natives_dir, exclude))
        write_entry(archive.get(), entry, jar);
}

}  // namespace norvane::engine
