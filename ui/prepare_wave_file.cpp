// Checks and, where needed, converts the file Play is about to run.
#include "ui/prepare_wave_file.h"

#include "ui/main_dialog.h"
#include "ui/media_conversion.h"
#include "ui/media_converter.h"

#include <QApplication>
#include <QCursor>

namespace tonalyx {

bool prepareWaveFile(MainDialog& dialog, std::string& path) {
    const int32_t result = checkMediaFile(path);
    switch (result) {
    case mediaPlayable:
        return true;
    case mediaMissing:
        dialog.showMessage(QObject::tr("File missing."), QObject::tr("Invalid File"));
        return false;
    case mediaInvalidFormat:
        dialog.showMessage(QObject::tr("Invalid Format."), QObject::tr("Invalid File"));
        return false;
    case mediaNeedsConversion:
        break;
    default:
        dialog.showMessage(QObject::tr("Unknown problem verifying file."), QObject::tr("Invalid File"));
        return false;
    }
    if (!dialog.conversionAvailable) {
        // The conversion is attempted all the same; its own failure then says what is missing.
        dialog.showMessage(QObject::tr("Conversion initialization failed."),
                           QObject::tr("Conversion Unavailable"));
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string output;
    int32_t code = 0;
    const bool converted = dialog.mediaConverter().convertToWave(path, output, code);
    QApplication::restoreOverrideCursor();
    if (!converted) {
        dialog.showMessage(QString::fromStdString(conversionErrorText(code)),
                           QObject::tr("Conversion Failed"));
        return false;
    }
    path = output;
    return true;
}

} // namespace tonalyx
