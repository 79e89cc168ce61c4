// QSettings behind the parameter store: $XDG_CONFIG_HOME/Velmora/Tonalyx.conf on
// Linux, group "Parameters", string values.
#include "platform/settings_parameter_store.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tonalyx {

namespace {
const char* const organization = "Velmora";
const char* const application = "Tonalyx";
const char* const group = "Parameters";
} // namespace

bool SettingsParameterStore::readValues(std::vector<StoredValue>& values) {
    values.clear();
    QSettings settings(QString::fromLatin1(organization), QString::fromLatin1(application));
    if (settings.status() != QSettings::NoError)
        return false;
    settings.beginGroup(QString::fromLatin1(group));
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys) {
        const QVariant value = settings.value(key);
        values.emplace_back(key.toStdString(), value.toString().toStdString());
    }
    settings.endGroup();
    return true;
}

bool SettingsParameterStore::writeValues(const std::vector<StoredValue>& values) {
    QSettings settings(QString::fromLatin1(organization), QString::fromLatin1(application));
    if (settings.status() != QSettings::NoError)
        return false;
    settings.beginGroup(QString::fromLatin1(group));
    for (const StoredValue& value : values)
        settings.setValue(QString::fromStdString(value.first), QString::fromStdString(value.second));
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace tonalyx
