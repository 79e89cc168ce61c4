// Reading and writing the main dialog's settings. Each value is written through to
// the file on its own (QSettings replaces the file atomically), so a failed write
// leaves the stored settings as they were.
#include "ui/dialog_settings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

namespace tonalyx {

namespace {

// The longest text a value may hold: the original store read into 10000 bytes of
// UTF-16 with its terminating null.
constexpr qsizetype maxTextLength = 4999;

// Leaves text untouched on every false return, so callers keep their earlier value. QSettings
// hands back an INI value with unquoted commas as a string list, which counts as no text here.
bool readText(QSettings& key, const char* name, QString& text) {
    const QVariant value = key.value(QLatin1String(name));
    if (!value.isValid() || value.typeId() == QMetaType::QStringList) {
        return false;
    }
    QString read = value.toString();
    // The cut at the first null comes before the length check, so only the part in front of the
    // null counts towards the limit.
    const qsizetype nul = read.indexOf(QChar(u'\0'));
    if (nul >= 0) {
        read.truncate(nul);
    }
    if (read.size() > maxTextLength) {
        return false;
    }
    text = read;
    return true;
}

// A 32-bit value as stored: what fits in four bytes, read as signed.
bool readNumber(QSettings& key, const char* name, int32_t& number) {
    const QVariant value = key.value(QLatin1String(name));
    if (!value.isValid()) {
        return false;
    }
    bool ok = false;
    const qlonglong read = value.toLongLong(&ok);
    // Accepts -2147483648 to 4294967295, so both the signed and the unsigned way of writing a
    // 32-bit value are read. On failure number keeps what the caller put there.
    if (!ok || read < std::numeric_limits<int32_t>::min() || read > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    // Values above the signed maximum wrap to negative ones: a stored 4294967295 becomes -1.
    number = static_cast<int32_t>(static_cast<uint32_t>(read));
    return true;
}

// setValue changes only the copy in memory; sync carries it to the file, so the status is asked
// after sync to learn whether this value arrived.
bool writeThrough(QSettings& key, const char* name, const QVariant& value) {
    if (!key.isWritable()) {
        return false;
    }
    key.setValue(QLatin1String(name), value);
    key.sync();
    return key.status() == QSettings::NoError;
}

// Whether the file parses, asked of a fresh copy: Qt keeps a parsed file for the whole
// process and reports a format error only to the first QSettings that reads it.
bool fileParses(const QString& fileName) {
    QFile file(fileName);
    // A file that does not exist yet counts as parsing, otherwise the first save could never
    // create it.
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = file.readAll();
    // The folder has a new unique name, so no parsed file is cached for the copy's path. It is
    // removed with the copy when the function returns.
    QTemporaryDir copyFolder;
    if (!copyFolder.isValid()) {
        return false;
    }
    QFile copy(copyFolder.filePath(QStringLiteral("settings.conf")));
    // A copy cut short, on a full disk for instance, would give an answer about other content, so
    // both the byte count and the flush must succeed.
    if (!copy.open(QIODevice::WriteOnly) || copy.write(content) != content.size() || !copy.flush()) {
        return false;
    }
    copy.close();
    return QSettings(copy.fileName(), QSettings::IniFormat).status() == QSettings::NoError;
}

// On true key holds an open store; on false it is null, so a caller must return before using it.
// Every load and save passes through here first.
bool openApplicationKey(std::unique_ptr<QSettings>& key) {
    key = std::make_unique<QSettings>(QStringLiteral("Velmora"), QStringLiteral("Tonalyx"));
    // A file we cannot read or parse is never rewritten: that would lose what it holds.
    if (key->status() != QSettings::NoError || !fileParses(key->fileName())) {
        key.reset();
        return false;
    }
    return true;
}

} // namespace

bool DialogSettings::load() {
    std::unique_ptr<QSettings> key;
    if (!openApplicationKey(key)) {
        return false;
    }
    // Reset only once the store is open, so a failed load leaves the members as they were.
    // readNumber does not touch a missing value, which therefore stays at -1.
    detectWindowWidth = detectWindowHeight = detectWindowLeft = detectWindowTop = -1;

    QString text;
    if (readText(*key, "WaveLastPlayed", text)) {
        const std::string path = text.toStdString();
        std::error_code error;
        // The overloads taking an error code report failure without throwing. A path that is
        // missing, is a directory or cannot be examined ends as an empty wavPath.
        if (!path.empty() && std::filesystem::exists(path, error) &&
            !std::filesystem::is_directory(path, error)) {
            wavPath = path;
        } else {
            wavPath = std::string();
        }
    }
    if (readText(*key, "ToolsFolder", text) && !text.isEmpty()) {
        toolsFolder = text;
    }
    int32_t improved = 0;
    readNumber(*key, "ImprovedDetection", improved);
    // Only a stored 1 turns it on; a missing value, 0 or 2 gives false.
    improvedDetection = improved == 1;
    readNumber(*key, "DetectWindowWidth", detectWindowWidth);
    readNumber(*key, "DetectWindowHeight", detectWindowHeight);
    readNumber(*key, "DetectWindowLeft", detectWindowLeft);
    readNumber(*key, "DetectWindowTop", detectWindowTop);
    // A size is usable only as a pair: a width of 900 with no stored height gives -1 for both.
    if (detectWindowWidth <= 0 || detectWindowHeight <= 0) {
        detectWindowWidth = detectWindowHeight = -1;
    }
    // Zero is a valid position, unlike a zero size, hence the different comparison.
    if (detectWindowLeft < 0 || detectWindowTop < 0) {
        detectWindowLeft = detectWindowTop = -1;
    }
    // Nothing is sized from a number beyond any screen; the window fits the rest to its screen.
    for (int32_t* value : {&detectWindowWidth, &detectWindowHeight, &detectWindowLeft, &detectWindowTop}) {
        *value = std::min(*value, largestGeometryValue);
    }
    return true;
}

// The path, the folder and the detection flag are written in this order, and the first failure
// ends the save. Values written before it stay in the file.
bool DialogSettings::save() const {
    std::unique_ptr<QSettings> key;
    if (!openApplicationKey(key)) {
        return false;
    }
    // An unset or empty path is passed over, so the path already stored survives.
    if (wavPath && !wavPath->empty() &&
        !writeThrough(*key, "WaveLastPlayed", QString::fromStdString(*wavPath))) {
        return false;
    }
    if (!writeThrough(*key, "ToolsFolder", toolsFolder)) {
        return false;
    }
    if (!writeThrough(*key, "ImprovedDetection", improvedDetection ? 1 : 0)) {
        return false;
    }
    // Stays true when neither pair is in range, since there is then no geometry to write. The
    // pairs already stored are left alone.
    bool lastWrite = true;
    if (detectWindowWidth > 0 && detectWindowHeight > 0) {
        lastWrite = writeThrough(*key, "DetectWindowWidth", detectWindowWidth);
        lastWrite = writeThrough(*key, "DetectWindowHeight", detectWindowHeight);
    }
    if (detectWindowLeft >= 0 && detectWindowTop >= 0) {
        lastWrite = writeThrough(*key, "DetectWindowLeft", detectWindowLeft);
        lastWrite = writeThrough(*key, "DetectWindowTop", detectWindowTop);
    }
    return lastWrite;
}

bool ViewSettings::load() {
    std::unique_ptr<QSettings> key;
    if (!openApplicationKey(key)) {
        return false;
    }
    showTimeline = key->value(QStringLiteral("ShowChordTimeline"), true).toBool();
    stayOpenAtEnd = key->value(QStringLiteral("StayOpenAtEnd"), false).toBool();
    showDiagrams = key->value(QStringLiteral("ShowChordDiagrams"), false).toBool();
    int32_t number = 0;
    // The range is tested only after a successful read. A value out of range is replaced by the
    // default, not moved to the nearest limit: a stored 15 gives 0, not 11.
    transpose = readNumber(*key, "Transpose", number) && number >= -11 && number <= 11 ? number : 0;
    capo = readNumber(*key, "Capo", number) && number >= 0 && number <= 11 ? number : 0;
    speed = readNumber(*key, "SpeedPercent", number) && number >= 50 && number <= 150 ? number : 100;
    pitch = readNumber(*key, "PitchSemitones", number) && number >= -12 && number <= 12 ? number : 0;
    showSpeedBar = key->value(QStringLiteral("ShowSpeedBar"), false).toBool();
    recentFiles.clear();
    // Keeps the stored order, newest first, and drops empty, overlong and repeated paths. Reading
    // stops adding at recentFileCount, so the list's limits hold even if the file was edited by
    // hand.
    for (const QString& path : key->value(QStringLiteral("RecentFiles")).toStringList()) {
        if (!path.isEmpty() && path.size() <= maxTextLength && !recentFiles.contains(path) &&
            recentFiles.size() < recentFileCount) {
            recentFiles.append(path);
        }
    }
    return true;
}

// The && chain stops at the first value that fails; those before it are already in the file.
bool ViewSettings::save() const {
    std::unique_ptr<QSettings> key;
    if (!openApplicationKey(key)) {
        return false;
    }
    return writeThrough(*key, "ShowChordTimeline", showTimeline) &&
           writeThrough(*key, "ShowChordDiagrams", showDiagrams) &&
           writeThrough(*key, "Transpose", transpose) && writeThrough(*key, "Capo", capo) &&
           writeThrough(*key, "SpeedPercent", speed) && writeThrough(*key, "PitchSemitones", pitch) &&
           writeThrough(*key, "ShowSpeedBar", showSpeedBar) &&
           writeThrough(*key, "RecentFiles", recentFiles) &&
           writeThrough(*key, "StayOpenAtEnd", stayOpenAtEnd);
}

// Removing the path before putting it in front keeps it unique: adding C to A, B, C gives C, A, B.
// Only the list in memory changes; save stores it.
void ViewSettings::addRecentFile(const QString& path) {
    recentFiles.removeAll(path);
    recentFiles.prepend(path);
    while (recentFiles.size() > recentFileCount) {
        recentFiles.removeLast();
    }
}

} // namespace tonalyx
