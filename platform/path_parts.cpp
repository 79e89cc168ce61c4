// Folder, base name and extension of a path.
#include "platform/path_parts.h"

namespace tonalyx {

// Cuts at the last slash, then at the name's last dot, and drops no character, so fileNameOf can
// rejoin baseName and extension into the exact name.
PathParts splitPath(const std::string& path) {
    PathParts parts;
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.folder = path.substr(0, nameStart);
    const std::string name = path.substr(nameStart);
    // Searching the name alone keeps a folder's dot out of it: "/a.b/song" gets an empty
    // extension.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) {
        parts.baseName = name;
    } else {
        parts.baseName = name.substr(0, dot);
        parts.extension = name.substr(dot);
    }
    return parts;
}

std::string fileNameOf(const std::string& path) {
    const PathParts parts = splitPath(path);
    return parts.baseName + parts.extension;
}

} // namespace tonalyx
