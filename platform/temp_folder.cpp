// Private per-user folder of converted files: location rules and the safety checks on it.
#include "platform/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonalyx {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Every missing folder of the path, made with mode 0700 as a cache folder should be.
bool makeFolders(const std::filesystem::path& path) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : path) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

} // namespace

std::filesystem::path privateTempFolderPath() {
    const std::filesystem::path cache = environment("XDG_CACHE_HOME");
    if (cache.is_absolute()) {
        return cache / "Tonalyx";
    }
    std::filesystem::path home = environment("HOME");
    if (!home.is_absolute()) {
        const struct passwd* account = ::getpwuid(::getuid());
        home = account && account->pw_dir ? std::filesystem::path(account->pw_dir) : std::filesystem::path();
    }
    if (home.is_absolute()) {
        return home / ".cache" / "Tonalyx";
    }
    // No home at all: a private folder among the shared temporary files.
    std::string base = environment("TMPDIR");
    if (base.empty()) {
        base = "/tmp";
    }
    return std::filesystem::path(base) / ("Tonalyx-" + std::to_string(::getuid()));
}

std::filesystem::path preparePrivateTempFolder(std::string& error) {
    error.clear();
    const std::filesystem::path folder = privateTempFolderPath();
    if (!makeFolders(folder.parent_path())) {
        error = "cannot create " + folder.parent_path().string() + ": " + std::strerror(errno);
        return {};
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder.string() + ": " + std::strerror(errno);
        return {};
    }
    // lstat, not stat: a link planted by someone else must not redirect our files.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        error = "cannot examine " + folder.string() + ": " + std::strerror(errno);
        return {};
    }
    if (S_ISLNK(info.st_mode)) {
        error = folder.string() +
                " is a symbolic link: refused, converted files are written only into a real folder";
        return {};
    }
    if (!S_ISDIR(info.st_mode)) {
        error = folder.string() + " is not a folder";
        return {};
    }
    if (info.st_uid != ::getuid()) {
        error = folder.string() + " belongs to another user";
        return {};
    }
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        error = "cannot make " + folder.string() + " private: " + std::strerror(errno);
        return {};
    }
    return folder;
}

} // namespace tonalyx
