// The settings module: QSettings behind the parameter store,
// $XDG_CONFIG_HOME/Velmora/Tonalyx.conf on Linux, group "Parameters", string values.
// Loaded by platform/settings_parameter_store at the first read or write.
#include "core/parameter_store.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tonalyx {

namespace {
// Carries name and text pairs between a caller's vector and the per-user settings. Both calls
// build their own QSettings from these names, check its status and work inside the group, so the
// store object keeps no state between calls. The exported function at the end hands out the one
// instance.
const char* const organization = "Velmora";
const char* const application = "Tonalyx";
const char* const group = "Parameters";

class QtSettingsStore final : public ParameterStore {
public:
    bool readValues(std::vector<StoredValue>& values) override;
    bool writeValues(const std::vector<StoredValue>& values) override;
};

} // namespace

bool QtSettingsStore::readValues(std::vector<StoredValue>& values) {
    values.clear();
    QSettings settings(QString::fromLatin1(organization), QString::fromLatin1(application));
    if (settings.status() != QSettings::NoError)
        return false;
    settings.beginGroup(QString::fromLatin1(group));
    // Lists only keys directly in the group; an entry in a subgroup, such as a/b, is not read.
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys) {
        const QVariant value = settings.value(key);
        values.emplace_back(key.toStdString(), value.toString().toStdString());
    }
    settings.endGroup();
    return true;
}

bool QtSettingsStore::writeValues(const std::vector<StoredValue>& values) {
    QSettings settings(QString::fromLatin1(organization), QString::fromLatin1(application));
    if (settings.status() != QSettings::NoError)
        return false;
    settings.beginGroup(QString::fromLatin1(group));
    // Nothing is cleared first: a stored key absent from values keeps its old text, and of
    // duplicate names the last wins.
    for (const StoredValue& value : values)
        settings.setValue(QString::fromStdString(value.first), QString::fromStdString(value.second));
    settings.endGroup();
    // setValue may leave changes in memory; syncing first lets the status below report a failed
    // write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace tonalyx

// The module's one entry, looked up by name (platform/settings_parameter_store.h).
extern "C" __attribute__((visibility("default"))) tonalyx::ParameterStore* tonalyxSettingsParameterStore() {
    // Built at the first call and owned here, so the caller must not delete it.
    static tonalyx::QtSettingsStore store;
    return &store;
}
