// Loading of the program's own modules.
#include "core/program_module.h"

#include <dlfcn.h>

namespace tonalyx {

void* programModuleEntry(const char* fileName, const char* entryName, std::string& problem) {
    // Never unloaded: the libraries underneath keep threads and process-wide state.
    void* module = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        problem = why != nullptr ? why : std::string(fileName) + ": cannot be loaded";
        return nullptr;
    }
    void* entry = dlsym(module, entryName);
    if (entry == nullptr) {
        const char* why = dlerror();
        problem = why != nullptr ? why : std::string(fileName) + ": no " + entryName;
    }
    return entry;
}

} // namespace tonalyx
