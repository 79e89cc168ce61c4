// Which file a name reaches, so that two names can be told to be one file. A file that
// exists is known by its device and inode, which symbolic links (followed) and hard links
// share; a name that does not exist yet by the absolute path it would be created at, its
// symbolic links resolved.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tonalyx {

struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string path; // the resolved path, for a name that does not exist

    auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity fileIdentityOf(const std::filesystem::path& path);

bool sameFile(const std::filesystem::path& first, const std::filesystem::path& second);

// Where a file written under this name lands, as an absolute path: the name's symbolic
// links followed, a last one whose target does not exist yet included (opening the name
// for writing creates that target). A loop of links stays as far as it could be followed.
std::filesystem::path resolvedTarget(const std::filesystem::path& path);

// True for the null device, which any number of outputs may share.
bool isNullDevice(const std::filesystem::path& path);

} // namespace tonalyx
