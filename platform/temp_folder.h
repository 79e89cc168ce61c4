// The program's private per-user folder for converted audio files.
// $XDG_RUNTIME_DIR/Tonalyx when that is set, else $TMPDIR (or /tmp) + /Tonalyx-<uid>.
// The folder is created with mode 0700 and refused when it is a symbolic link or
// belongs to another user, so no one else can plant or read files in it.
#pragma once

#include <filesystem>
#include <string>

namespace tonalyx {

// Where the folder belongs, from the environment; nothing is created.
std::filesystem::path privateTempFolderPath();

// Makes sure the folder exists and is ours alone. On success gives its path;
// on failure an empty path and the reason in error.
std::filesystem::path preparePrivateTempFolder(std::string& error);

} // namespace tonalyx
