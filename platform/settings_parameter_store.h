// The per-user parameter store on the application's settings: group "Parameters" of
// QSettings "Velmora"/"Tonalyx" ($XDG_CONFIG_HOME/Velmora/Tonalyx.conf), one text value
// per parameter.
#pragma once

#include "core/parameter_store.h"

namespace tonalyx {

class SettingsParameterStore final : public ParameterStore {
public:
    bool readValues(std::vector<StoredValue>& values) override;
    bool writeValues(const std::vector<StoredValue>& values) override;
};

} // namespace tonalyx
