// Checks and, where needed, converts the file Play is about to run.
#include "ui/prepare_wave_file.h"

#include "platform/media_converter.h"
#include "platform/path_parts.h"
#include "run/media_conversion.h"
#include "ui/main_dialog.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

QString clockText(double seconds) {
    const int whole = static_cast<int>(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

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
    case mediaNeedsConversion: {
        // A broken WAV file under another name would only make the converter say "Invalid
        // data"; the reader says what is wrong with it.
        std::string problem;
        if (waveContentOf(path, &problem) == WaveContent::unreadable) {
            dialog.showMessage(
                QObject::tr("Invalid Format.") +
                    (problem.empty() ? QString() : QLatin1Char('\n') + QString::fromStdString(problem)),
                QObject::tr("Invalid File"));
            return false;
        }
        break;
    }
    default:
        dialog.showMessage(QObject::tr("Unknown problem verifying file."), QObject::tr("Invalid File"));
        return false;
    }
    if (!dialog.conversionAvailable) {
        // The conversion is attempted all the same; its own failure then says what is missing.
        dialog.showMessage(QObject::tr("Conversion initialization failed."),
                           QObject::tr("Conversion Unavailable"));
    }

    // Shown once the conversion takes more than half a second; it blocks the main dialog
    // only, and its Cancel ends the converter.
    const QString name = QString::fromStdString(fileNameOf(path));
    QProgressDialog progress(QObject::tr("Converting %1").arg(name), QObject::tr("Cancel"), 0, 0, &dialog);
    progress.setWindowTitle(QObject::tr("Converting"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // Its Cancel button is for clicking, while the main dialog shows that it is busy.
    progress.setCursor(Qt::ArrowCursor);
    constexpr int steps = 1000;
    const auto report = [&](double converted, double total) {
        if (total > 0 && converted >= 0) {
            progress.setMaximum(steps);
            progress.setLabelText(
                QObject::tr("Converting %1\n%2 of %3").arg(name, clockText(converted), clockText(total)));
            progress.setValue(
                std::clamp(static_cast<int>(std::lround(converted / total * steps)), 0, steps - 1));
        } else {
            progress.setValue(0);
        }
        // The conversion waits on this thread: the windows go on working from here.
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    };

    dialog.setCursor(Qt::WaitCursor);
    std::string output;
    int32_t code = 0;
    const bool converted = dialog.mediaConverter().convertToWave(path, output, code, report);
    dialog.unsetCursor();
    progress.reset();
    if (!converted) {
        if (code == conversionCancelled) {
            return false;
        }
        QString text = QString::fromStdString(conversionErrorText(code));
        const std::string& detail = dialog.mediaConverter().failureDetail();
        if (!detail.empty()) {
            text += QLatin1Char('\n') + QString::fromStdString(detail);
        }
        dialog.showMessage(text, QObject::tr("Conversion Failed"));
        return false;
    }
    path = output;
    return true;
}

} // namespace tonalyx
