// tonalyx-cli: the detection engine without a window. The command line is the option
// vector; the exit status is 0 on success, else non-zero with the error text on stderr.
// A play run stops on SIGINT or SIGTERM after the sound already queued has played,
// and Enter on the terminal pauses and resumes it (unless keys are chord marks, -c).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/session_state.h"
#include "platform/settings_parameter_store.h"
#include "platform/terminal_keys.h"
#include "run/analysis_run.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

// The running run's controls, for the signal handler.
std::atomic<RunControl*> activeControl{nullptr};

extern "C" void requestStop(int) {
    if (RunControl* control = activeControl.load()) {
        control->requestStop();
    }
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = &requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Enter toggles the pause of a play run while it lasts.
void watchPauseKey(RunControl& control, const std::atomic<bool>& finished) {
    TerminalKeys keys;
    while (!finished.load()) {
        char key = 0;
        while (keys.readKey(key)) {
            if (key == '\n' || key == '\r') {
                control.togglePause();
                std::fputs(control.isPaused() ? "tonalyx-cli: paused (Enter resumes)\n"
                                             : "tonalyx-cli: playing\n",
                           stderr);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

const char usage[] = "usage: tonalyx-cli -x FILE [FOLDER] [-o TRACE | -n] [-s] [-rb|-rd|-rf [NAME]|-rr]\n"
                     "       tonalyx-cli -p FILE [FOLDER] [-n] [-c] [-dN] [-fN]\n"
                     "       tonalyx-cli -e ID FILE [FOLDER] [-v SCORES]\n"
                     "The options are described in the README and the user's guide.\n";

} // namespace

int main(int argc, char** argv) {
    // Without any argument there is nothing to analyse: say how to call the program.
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 3;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    RunOptions* parsed = nullptr;
    int32_t result = parseRunOptions(args, parsed);
    std::unique_ptr<RunOptions> options(parsed);
    if (result != 0) {
        const std::string& text = options->errorText;
        std::fputs(text.c_str(), stderr);
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stderr);
        return result;
    }

    // What one run leaves for the next lives here; this program makes one run.
    SettingsParameterStore store;
    SessionState session;
    session.store = &store;
    auto run = std::make_unique<AnalysisRun>(*options, session);
    activeControl.store(&run->control());
    // A scan does not look at stop requests; Ctrl-C keeps ending it at once.
    if (!options->scanOnly)
        installStopHandlers();
    std::atomic<bool> finished{false};
    std::thread pauseWatcher;
    if (!options->scanOnly && !options->recordChords && isatty(STDIN_FILENO)) {
        pauseWatcher = std::thread(watchPauseKey, std::ref(run->control()), std::cref(finished));
    }
    run->runAndCapture();
    finished.store(true);
    if (pauseWatcher.joinable())
        pauseWatcher.join();
    std::fflush(stdout);
    activeControl.store(nullptr);
    run.reset();

    const std::string& text = options->errorText;
    if (text.empty())
        return 0;
    std::fputs(text.c_str(), stderr);
    if (text.back() != '\n')
        std::fputc('\n', stderr);
    return 1;
}
