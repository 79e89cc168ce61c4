// Test helper for window probes: the probe's X session, with the application object (gone
// before the process exits, as in the program), a window manager and a null sink of its
// own that the sound goes to.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <string>

#include "support/counting_sound.h"
#include "ui/tonalyx_app.h"

namespace probetest {

inline int appArgc = 1;
inline char appName[] = "tonalyx";
inline char* appArgv[] = {appName, nullptr};

class Session {
public:
    explicit Session(const std::string& sinkName) : app(appArgc, appArgv), sink(sinkName) {
        windowManager.start(QStringLiteral("openbox"), {});
        EXPECT_TRUE(windowManager.waitForStarted(10000)) << "openbox (scripts/setup.sh installs it)";
        QTest::qWait(700);
        EXPECT_TRUE(sink.loaded()) << "no PulseAudio server";
        ::setenv("PULSE_SINK", sink.name.c_str(), 1);
    }
    ~Session() {
        windowManager.kill();
        windowManager.waitForFinished(5000);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The window manager runs and the sink is there.
    bool ready() const { return windowManager.state() == QProcess::Running && sink.loaded(); }

    tonalyx::TonalyxApp app;
    soundtest::NullSink sink;

private:
    QProcess windowManager;
};

} // namespace probetest
