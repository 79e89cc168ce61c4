// Telling the file behind a name.
#include "platform/file_identity.h"

#include <sys/stat.h>

#include <system_error>

namespace tonalyx {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one lookup.
constexpr int maxLinkHops = 40;

} // namespace

fs::path resolvedTarget(const fs::path& path) {
    fs::path current = path;
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error)))
            break;
        const fs::path target = fs::read_symlink(current, error);
        if (error)
            break;
        // Not normalised by hand: a ".." after a linked folder is the kernel's to resolve.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    // Absolute first: with no part of it there, a relative name would stay relative.
    std::error_code error;
    const fs::path absolute = fs::absolute(current, error);
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error)
        resolved = absolute.lexically_normal();
    return resolved;
}

FileIdentity fileIdentityOf(const fs::path& path) {
    FileIdentity identity;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        identity.exists = true;
        identity.device = static_cast<uint64_t>(status.st_dev);
        identity.inode = static_cast<uint64_t>(status.st_ino);
        return identity;
    }
    identity.path = resolvedTarget(path).string();
    return identity;
}

bool sameFile(const fs::path& first, const fs::path& second) {
    return fileIdentityOf(first) == fileIdentityOf(second);
}

bool isNullDevice(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
           fileIdentityOf("/dev/null") == fileIdentityOf(path);
}

} // namespace tonalyx
