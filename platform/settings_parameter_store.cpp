// The parameter store's calls, passed on to the QSettings store of the settings module.
#include "platform/settings_parameter_store.h"

#include <cstdio>
#include <string>

#include "core/program_module.h"

namespace tonalyx {

namespace {

// The module's store, loaded at the first call; null (and said once) when it is missing.
ParameterStore* moduleStore() {
    static ParameterStore* const store = [] {
        std::string problem;
        auto entry = reinterpret_cast<ParameterStore* (*)()>(
            programModuleEntry(settingsModuleFile, settingsModuleEntry, problem));
        if (entry == nullptr) {
            std::fprintf(stderr, "tonalyx: the per-user settings cannot be used: %s\n", problem.c_str());
            return static_cast<ParameterStore*>(nullptr);
        }
        return entry();
    }();
    return store;
}

} // namespace

bool SettingsParameterStore::readValues(std::vector<StoredValue>& values) {
    values.clear();
    ParameterStore* store = moduleStore();
    return store != nullptr && store->readValues(values);
}

bool SettingsParameterStore::writeValues(const std::vector<StoredValue>& values) {
    ParameterStore* store = moduleStore();
    return store != nullptr && store->writeValues(values);
}

} // namespace tonalyx
