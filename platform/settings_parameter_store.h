// The per-user parameter store on the application's settings: group "Parameters" of
// QSettings "Velmora"/"Tonalyx" ($XDG_CONFIG_HOME/Velmora/Tonalyx.conf), one text value
// per parameter. The QSettings code lives in the settings module (platform/qt), loaded
// at the first read or write, so that runs that never touch the store never load Qt.
#pragma once

#include "core/parameter_store.h"

namespace tonalyx {

// The settings module and the function in it that gives its ParameterStore.
inline constexpr const char* settingsModuleFile = "libtonalyx-settings.so";
inline constexpr const char* settingsModuleEntry = "tonalyxSettingsParameterStore";

class SettingsParameterStore final : public ParameterStore {
public:
    // False, with one line on standard error, when the settings module cannot be loaded.
    bool readValues(std::vector<StoredValue>& values) override;
    bool writeValues(const std::vector<StoredValue>& values) override;
};

} // namespace tonalyx
