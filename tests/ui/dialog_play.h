// Test helper for window tests in a real X session: a file played from the main dialog,
// as a user plays it: the dialog shown, "Improved detection" ticked when asked, the file
// chosen and Play pressed.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QTest>

#include <filesystem>

#include "ui/detect_display.h"
#include "ui/main_dialog.h"

namespace dialogplay {

// Plays wav (in the improved mode when asked, else in the mode the dialog is set to); the
// window it opened, null when none (a failure then). Every message box the dialog would
// show fails the test instead.
inline tonalyx::DetectDisplay* play(tonalyx::MainDialog& dialog, const std::filesystem::path& wav,
                                    bool improved) {
    dialog.setMessageBox([](QWidget*, const QString& text, const QString&, QMessageBox::Icon) {
        ADD_FAILURE() << text.toStdString();
    });
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    if (improved) {
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("improvedCheck"));
        EXPECT_NE(box, nullptr);
        if (!box)
            return nullptr;
        box->setChecked(true);
    }
    EXPECT_TRUE(dialog.chooseFile(wav.string()));
    dialog.onPlay();
    EXPECT_NE(dialog.detectionWindow, nullptr);
    return dialog.detectionWindow;
}

// The same, and then waits until the window is active and the song scan has found the
// song's chords.
inline tonalyx::DetectDisplay* playSong(tonalyx::MainDialog& dialog, const std::filesystem::path& wav,
                                        bool improved = false) {
    tonalyx::DetectDisplay* window = play(dialog, wav, improved);
    if (!window)
        return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->songChords() != nullptr; }, 10000));
    return window;
}

} // namespace dialogplay
