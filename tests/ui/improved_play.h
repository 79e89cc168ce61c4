// Test helper for window tests in a real X session: the main dialog shown, "Improved
// detection" ticked and a file played from it, as a user starts the improved mode.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QTest>

#include <filesystem>

#include "ui/detect_display.h"
#include "ui/main_dialog.h"

namespace improvedplay {

// Plays wav in the improved mode; the window it opened, null when none (a failure then).
// Every message box the dialog would show fails the test instead.
inline tonalyx::DetectDisplay* play(tonalyx::MainDialog& dialog, const std::filesystem::path& wav) {
    dialog.setMessageBox([](QWidget*, const QString& text, const QString&, QMessageBox::Icon) {
        ADD_FAILURE() << text.toStdString();
    });
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* improved = dialog.findChild<QCheckBox*>(QStringLiteral("improvedCheck"));
    EXPECT_NE(improved, nullptr);
    if (!improved)
        return nullptr;
    improved->setChecked(true);
    EXPECT_TRUE(dialog.chooseFile(wav.string()));
    dialog.onPlay();
    EXPECT_NE(dialog.detectionWindow, nullptr);
    return dialog.detectionWindow;
}

} // namespace improvedplay
