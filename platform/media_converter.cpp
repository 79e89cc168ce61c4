// Start-up preparation of the temporary folder and the converter, the emptying of the
// folder, and the conversion of one media file by running ffmpeg as a separate
// process: posix_spawn with an argument list (no shell), standard input from
// /dev/null, its own process group, its two channels read through pipes. It may run as
// long as it reports progress, within a time scaled by the source's length; one that
// stalls, takes too long or is cancelled is ended with everything it started, so
// nothing goes on writing.
#include "platform/media_converter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/conversion_codes.h"
#include "platform/converter_output.h"
#include "platform/path_parts.h"
#include "platform/process_group.h"
#include "platform/program_folder.h"
#include "platform/temp_folder.h"

extern char** environ;

namespace tonalyx {

namespace {

bool isExistingFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
}

// ffmpeg beside the program first (a bundled copy), else the one on PATH.
std::filesystem::path locateConverter() {
    const std::filesystem::path beside = programFolder() / "ffmpeg";
    if (isExistingFile(beside)) {
        return beside;
    }
    // The first executable "ffmpeg" in a PATH folder, as a shell would find it.
    const char* searchPath = std::getenv("PATH");
    std::string_view folders = searchPath ? searchPath : "";
    while (!folders.empty()) {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (folder.empty())
            continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / "ffmpeg";
        if (isExistingFile(candidate) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return beside;
}

} // namespace

bool MediaConverter::initConversion(int32_t& code) {
    const bool found = findConverter(code);
    if (code == conversionTempFolderError)
        return false;
    int32_t emptied = conversionSuccessful;
    if (!deleteTempWaveFiles(emptied)) {
        code = emptied;
        return false;
    }
    return found;
}

bool MediaConverter::deleteTempWaveFiles(int32_t& code) const {
    std::error_code error;
    if (folder.empty() || std::filesystem::is_symlink(folder, error) ||
        !std::filesystem::is_directory(folder, error)) {
        code = conversionTempFolderError;
        return false;
    }
    // Names whose extension is exactly ".wav"; a file that will not go is left for the next time.
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && name.substr(dot) == ".wav")
            files.push_back(it->path());
    }
    for (const std::filesystem::path& file : files) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(file, ignored)) {
            std::filesystem::remove(file, ignored);
        }
    }
    code = conversionSuccessful;
    return true;
}

std::vector<std::string> MediaConverter::converterArguments(const std::string& source,
                                                            const std::string& output) {
    // Progress reports go to standard output, the messages tagged with their level to
    // standard error: the length of the source is read from them, and the last error
    // is shown when the conversion fails. Sources with more than two channels are mixed
    // down to stereo, as the player takes one or two channels only; mono stays mono.
    return {"-hide_banner", "-nostats",
            "-loglevel",    "level+info",
            "-progress",    "pipe:1",
            "-i",           source,
            "-c:a",         "pcm_s16le",
            "-ar",          "44100",
            "-af",          "aformat=channel_layouts=mono|stereo",
            output};
}

bool MediaConverter::findConverter(int32_t& code) {
    code = conversionSuccessful;
    folder = preparePrivateTempFolder(folderProblem);
    if (folder.empty()) {
        detail = folderProblem;
        code = conversionTempFolderError;
        return false;
    }
    if (converter.empty()) {
        converter = locateConverter();
    }
    if (!isExistingFile(converter)) {
        code = conversionCannotLocateConverter;
    }
    return code == conversionSuccessful;
}

namespace {

// A pipe whose ends are closed with it.
struct Pipe {
    int ends[2] = {-1, -1};
    ~Pipe() {
        for (int fd : ends)
            if (fd >= 0)
                ::close(fd);
    }
};

// Moves what is waiting on fd into text (at most one read); false at its end.
bool readSome(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.assign(buffer, static_cast<size_t>(n));
            return true;
        }
        text.clear();
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

} // namespace

bool MediaConverter::convertToWave(const std::string& source, std::string& outputPath, int32_t& code,
                                   const ProgressFunction& progress, const std::string& outputName) {
    detail.clear();
    ranAndFailed = false;
    const std::string baseName = outputName.empty() ? splitPath(source).baseName : outputName;
    std::error_code error;
    if (baseName.empty() || folder.empty() || !std::filesystem::is_directory(folder, error)) {
        detail = folder.empty() ? folderProblem : std::string();
        code = conversionTempFolderError;
        return false;
    }
    const std::filesystem::path output = folder / (baseName + ".wav");
    if (!isExistingFile(converter)) {
        detail = "ffmpeg was not found: install the ffmpeg package";
        code = conversionHelperNotFound;
        return false;
    }
    if (!isExistingFile(source)) {
        code = conversionSourceNotFound;
        return false;
    }
    const std::filesystem::file_status present = std::filesystem::symlink_status(output, error);
    if (std::filesystem::exists(present)) {
        // A folder of that name is not a file that can be deleted, even an empty one.
        if (std::filesystem::is_directory(present) || !std::filesystem::remove(output, error) || error) {
            code = conversionDeleteDuplicateFailed;
            return false;
        }
    }

    // An absolute source can never be taken for an option or a protocol name.
    const std::string absoluteSource = std::filesystem::absolute(source, error).string();
    std::vector<std::string> arguments = {converter.string()};
    for (const std::string& argument : converterArguments(absoluteSource, output.string()))
        arguments.push_back(argument);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    Pipe progressPipe;
    Pipe messagePipe;
    if (::pipe2(progressPipe.ends, O_CLOEXEC) != 0 || ::pipe2(messagePipe.ends, O_CLOEXEC) != 0) {
        detail = std::strerror(errno);
        code = conversionStartFailed;
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, progressPipe.ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, messagePipe.ends[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, and the default signal handling whatever the caller set.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        detail = std::strerror(spawned);
        code = conversionStartFailed;
        return false;
    }
    ::close(progressPipe.ends[1]);
    progressPipe.ends[1] = -1;
    ::close(messagePipe.ends[1]);
    messagePipe.ends[1] = -1;
    for (int fd : {progressPipe.ends[0], messagePipe.ends[0]})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    // Read as it comes, so that a converter that floods its channels costs no memory.
    ConverterOutput said;
    double lastConverted = -1;
    enum class Outcome { finished, stalled, tooLong, cancelled } outcome = Outcome::finished;
    using Clock = std::chrono::steady_clock;
    // Often enough for a window that handles its events from the progress function.
    constexpr auto reportInterval = std::chrono::milliseconds(20);
    const Clock::time_point begun = Clock::now();
    // The source's length may be told only once the converter has read its header.
    const auto timeLimitMs = [&] {
        const double scaled = timeLimitPerSourceSecond * said.durationSeconds() * 1000.0;
        return std::max(static_cast<double>(shortestTimeLimitMs), scaled) + stallLimitMs;
    };
    Clock::time_point sinceProgress = Clock::now();
    Clock::time_point nextReport = Clock::now() + reportInterval;
    bool progressOpen = true;
    bool messagesOpen = true;
    int status = 0;
    bool reaped = false;
    std::string piece;
    while (!reaped) {
        pollfd watched[2] = {{progressPipe.ends[0], POLLIN, 0}, {messagePipe.ends[0], POLLIN, 0}};
        pollfd* first = progressOpen ? &watched[0] : &watched[1];
        const nfds_t count = static_cast<nfds_t>((progressOpen ? 1 : 0) + (messagesOpen ? 1 : 0));
        if (count > 0)
            ::poll(first, count, 20);
        else
            ::usleep(20000);
        piece.clear();
        if (progressOpen && !readSome(progressPipe.ends[0], piece))
            progressOpen = false;
        said.addProgress(piece);
        piece.clear();
        if (messagesOpen && !readSome(messagePipe.ends[0], piece))
            messagesOpen = false;
        said.addMessages(piece);
        if (said.convertedSeconds() > lastConverted || said.ended()) {
            lastConverted = said.convertedSeconds();
            sinceProgress = Clock::now();
        }
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            reaped = true;
            break;
        }
        if (Clock::now() < nextReport)
            continue;
        nextReport = Clock::now() + reportInterval;
        if (Clock::now() - sinceProgress > std::chrono::milliseconds(stallLimitMs)) {
            outcome = Outcome::stalled;
            break;
        }
        if (std::chrono::duration<double, std::milli>(Clock::now() - begun).count() > timeLimitMs()) {
            outcome = Outcome::tooLong;
            break;
        }
        if (progress && !progress(said.convertedSeconds(), said.durationSeconds())) {
            outcome = Outcome::cancelled;
            break;
        }
    }
    // Whatever happened, nothing the converter started may go on.
    endProcessGroup(child);
    if (!reaped)
        ::waitpid(child, &status, 0);
    while (progressOpen && readSome(progressPipe.ends[0], piece) && !piece.empty())
        said.addProgress(piece);
    while (messagesOpen && readSome(messagePipe.ends[0], piece) && !piece.empty())
        said.addMessages(piece);
    said.finish();

    if (outcome != Outcome::finished) {
        std::filesystem::remove(output, error); // half-written
        if (outcome == Outcome::stalled) {
            detail = "ffmpeg made no progress for " + std::to_string(stallLimitMs / 1000) + " seconds";
            code = conversionTimedOut;
        } else if (outcome == Outcome::tooLong) {
            const auto seconds = [](double ms) {
                return std::to_string(static_cast<long long>(ms / 1000.0 + 0.5));
            };
            detail =
                "the conversion of " + fileNameOf(source) + " took too long: more than " +
                seconds(timeLimitMs()) + " seconds for " +
                (said.durationSeconds() > 0 ? seconds(said.durationSeconds() * 1000.0) + " seconds of source"
                                            : "a source of unknown length");
            code = conversionTimedOut;
        } else {
            code = conversionCancelled;
        }
        return false;
    }
    // posix_spawn reports an exec failure as exit status 127.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && said.lastMessage().empty()) {
        detail = "the converter " + converter.string() + " could not be started";
        code = conversionStartFailed;
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ranAndFailed = true;
        detail = said.lastMessage();
        // ffmpeg opened the file as something (a text file as ANSI art) that holds no sound.
        if (detail.find("does not contain any stream") != std::string::npos)
            detail = "not an audio file: ffmpeg found no audio stream in it";
        std::filesystem::remove(output, error);
        code = conversionStartFailed;
        return false;
    }
    if (!isExistingFile(output)) {
        code = conversionOutputMissing;
        return false;
    }
    outputPath = output.string();
    code = conversionSuccessful;
    return true;
}

} // namespace tonalyx
