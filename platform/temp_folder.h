// The program's private per-user folder for converted audio files, in the user's cache
// folder: $XDG_CACHE_HOME/Tonalyx, or ~/.cache/Tonalyx (not the runtime folder, which is
// kept in memory and too small for long recordings). The folder is created with mode
// 0700 and refused when it is a symbolic link or belongs to another user, so no one
// else can plant or read files in it.
#pragma once

#include <filesystem>
#include <string>

namespace tonalyx {

// Where the folder belongs, from the environment; nothing is created. XDG_CACHE_HOME
// counts only when it is an absolute path; without it the cache folder is .cache in
// $HOME, or in the account's home when HOME is not an absolute path either. Without
// any home: ${TMPDIR:-/tmp}/Tonalyx-<uid>.
std::filesystem::path privateTempFolderPath();

// Makes sure the folder exists and is ours alone; a missing cache folder is made first,
// with mode 0700. On success gives its path; on failure an empty path and the reason
// in error.
std::filesystem::path preparePrivateTempFolder(std::string& error);

} // namespace tonalyx
