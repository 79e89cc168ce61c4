// Folder of the running program.
#include "platform/program_folder.h"

#include <system_error>

namespace tonalyx {

std::filesystem::path programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path(error) : self.parent_path();
}

} // namespace tonalyx
