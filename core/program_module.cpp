// Loading of the program's own modules, from the folder beside the running program.
#include "core/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace tonalyx {

namespace {

// The module's full path: a path, not a bare name, so that the loader never searches
// elsewhere (nor trusts whoever calls dlopen on our behalf, as sanitizers do).
std::string modulePath(const char* fileName, std::string& problem) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        problem = "cannot find the running program (/proc/self/exe): " + error.message();
        return std::string();
    }
    return (program.parent_path() / TONALYX_MODULE_RELATIVE / fileName).lexically_normal().string();
}

} // namespace

void* programModuleEntry(const char* fileName, const char* entryName, std::string& problem) {
    const std::string path = modulePath(fileName, problem);
    if (path.empty())
        return nullptr;
    // Never unloaded: the libraries underneath keep threads and process-wide state.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        problem = why != nullptr ? why : path + ": cannot be loaded";
        return nullptr;
    }
    void* entry = dlsym(module, entryName);
    if (entry == nullptr) {
        const char* why = dlerror();
        problem = why != nullptr ? why : path + ": no " + entryName;
    }
    return entry;
}

} // namespace tonalyx
