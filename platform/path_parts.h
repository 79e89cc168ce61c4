// Splits a path into folder, base name and extension the way the program has always
// done it: the extension starts at the last dot of the file name, so ".mp3" is a file
// with an empty base name and the extension ".mp3".
#pragma once

#include <string>

namespace tonalyx {

struct PathParts {
    std::string folder;    // up to and including the last '/', may be empty
    std::string baseName;  // file name without its extension
    std::string extension; // from the last dot of the file name on, dot included
};

PathParts splitPath(const std::string& path);

// File name with its extension, without the folder.
std::string fileNameOf(const std::string& path);

} // namespace tonalyx
