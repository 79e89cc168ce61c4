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

#include "run/wave_player.h"
#include "platform/terminal_keys.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

std::atomic<WavePlayer*> activePlayer{nullptr};

extern "C" void requestStop(int) {
    if (WavePlayer* player = activePlayer.load()) {
        player->stopRequested.store(true);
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
void watchPauseKey(WavePlayer& player, const std::atomic<bool>& finished) {
    TerminalKeys keys;
    while (!finished.load()) {
        char key = 0;
        while (keys.readKey(key)) {
            if (key == '\n' || key == '\r') {
                player.togglePause();
                std::fputs(player.isPaused() ? "tonalyx-cli: paused (Enter resumes)\n"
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

    auto player = std::make_unique<WavePlayer>(options.get());
    activePlayer.store(player.get());
    // A scan does not look at stop requests; Ctrl-C keeps ending it at once.
    if (!options->scanOnly)
        installStopHandlers();
    std::atomic<bool> finished{false};
    std::thread pauseWatcher;
    if (!options->scanOnly && !options->recordChords && isatty(STDIN_FILENO)) {
        pauseWatcher = std::thread(watchPauseKey, std::ref(*player), std::cref(finished));
    }
    player->runAndCapture();
    finished.store(true);
    if (pauseWatcher.joinable())
        pauseWatcher.join();
    std::fflush(stdout);
    activePlayer.store(nullptr);
    player.reset();

    const std::string& text = options->errorText;
    if (text.empty())
        return 0;
    std::fputs(text.c_str(), stderr);
    if (text.back() != '\n')
        std::fputc('\n', stderr);
    return 1;
}
