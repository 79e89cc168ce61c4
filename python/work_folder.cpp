// Making and removing a call's private folder.
#include "python/work_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "core/errors.h"

namespace tonalyx {

// Creates a uniquely named directory under the system's temporary directory, or /tmp if that
// lookup fails, and deletes it with the object.
WorkFolder::WorkFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / "tonalyx-python-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw TextException("cannot make a work folder in " + base.string() + ": " + std::strerror(errno));
    folder = name.data();
}

WorkFolder::~WorkFolder() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace tonalyx
