// Expanding the arguments of a batch into its recordings.
#include "run/batch_inputs.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <system_error>

#include "engine/reference/text_file.h"
#include "run/media_conversion.h"

namespace tonalyx {

namespace {

// Only the ASCII letters A to Z are folded, by hand, so the locale plays no part: "Song.WAV" gives
// ".wav". A name without an extension gives an empty string.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return extension;
}

// Goes by the name alone. The caller tests for a folder first, so a folder called "mix.m3u" is
// searched as a folder and not read as a playlist.
bool isPlaylist(const std::filesystem::path& path) {
    const std::string extension = lowerExtension(path);
    return extension == ".m3u" || extension == ".m3u8";
}

bool isAudio(const std::filesystem::path& path) {
    const auto& all = audioExtensions();
    return std::find(all.begin(), all.end(), lowerExtension(path)) != all.end();
}

} // namespace

// Built once, on the first call, from the table of mediaExtensions(); the reference returned stays
// good until the program ends.
const std::vector<std::string>& audioExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const MediaExtension& entry : mediaExtensions())
            all.emplace_back(entry.extension);
        return all;
    }();
    return extensions;
}

// Works in two passes: the arguments are first gathered into found, then repeats are dropped and
// output names given. The inputs are cleared at the start and filled only in the second pass, so a
// false return leaves them empty.
bool expandBatchInputs(const std::vector<std::string>& arguments, bool recursive,
                       std::vector<BatchInput>& inputs, std::string& reason, size_t* repeats) {
    inputs.clear();
    if (repeats != nullptr)
        *repeats = 0;
    // The relative name becomes the output stem: for a folder's file its path below that folder,
    // so subfolders are kept, otherwise the bare file name.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> found; // file, relative name
    for (const std::string& argument : arguments) {
        const std::filesystem::path path(argument);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            const auto take = [&](const std::filesystem::directory_entry& entry) {
                // An error code of its own, so an entry whose type can't be read is passed over
                // and does not end the walk through the shared error.
                std::error_code ignored;
                if (entry.is_regular_file(ignored) && isAudio(entry.path()))
                    files.push_back(entry.path());
            };
            if (recursive) {
                // Links to folders are not followed by default, so a link cycle can't trap the
                // walk. A failed increment sets error, which ends the loop and is reported below.
                for (auto it = std::filesystem::recursive_directory_iterator(
                         path, std::filesystem::directory_options::skip_permission_denied, error);
                     !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
                    take(*it);
            } else {
                for (auto it = std::filesystem::directory_iterator(path, error);
                     !error && it != std::filesystem::directory_iterator(); it.increment(error))
                    take(*it);
            }
            if (error) {
                reason = "unable to read the folder " + argument + ": " + error.message();
                return false;
            }
            // The order in which a directory is iterated is unspecified; without the sort, the
            // numbered names and the shards could differ from one call to the next.
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                found.emplace_back(file, file.lexically_relative(path));
        } else if (isPlaylist(path)) {
            // A playlist is read by the text files' rules: a FIFO would block the batch, a
            // link to a device would never end.
            TextFile list;
            TextFile::Status status = list.open(argument);
            std::string text;
            if (status == TextFile::Status::Open)
                status = list.readAll(text);
            if (status != TextFile::Status::Open) {
                reason = "unable to read the playlist " + TextFile::describe(argument, status);
                return false;
            }
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                // getline splits at "\n" only, so a playlist with "\r\n" line ends leaves the "\r"
                // on the entry.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // The byte order mark must go before the test for "#", or a first line such as
                // "#EXTM3U" behind a mark would be taken for a file name.
                if (line.rfind("\xEF\xBB\xBF", 0) == 0)
                    line.erase(0, 3);
                if (line.empty() || line[0] == '#')
                    continue;
                std::filesystem::path entry(line);
                if (entry.is_relative())
                    entry = path.parent_path() / entry;
                found.emplace_back(entry, entry.filename());
            }
        } else if (std::filesystem::exists(path, error)) {
            // A file named directly is taken whatever its extension; the audio filter applies only
            // to what a folder search finds.
            found.emplace_back(path, path.filename());
        } else {
            reason = "no such file, folder or playlist: " + argument;
            return false;
        }
    }
    std::set<std::filesystem::path> seen;
    std::set<std::string> stems;
    for (const auto& [file, relative] : found) {
        std::error_code error;
        // Resolving links and dots gives one key to all spellings of a file, and the weak form
        // also accepts a path that doesn't exist. The key serves only for comparing: the input
        // keeps the path as it was given.
        std::filesystem::path key = std::filesystem::weakly_canonical(file, error);
        if (error)
            key = std::filesystem::absolute(file);
        if (!seen.insert(key).second) {
            if (repeats != nullptr)
                ++*repeats;
            continue;
        }
        // Outputs of two recordings of the same name get -2, -3, ... in list order.
        std::filesystem::path stem = relative;
        stem.replace_extension();
        std::string name = stem.string();
        // The insert both tests and reserves a name. With "a/song.wav", "b/song.mp3" and
        // "c/song.wav" named directly, the stems are song, song-2 and song-3, the last after
        // finding song-2 taken.
        for (int32_t n = 2; !stems.insert(name).second; ++n)
            name = stem.string() + "-" + std::to_string(n);
        inputs.push_back(BatchInput{file, std::filesystem::path(name)});
    }
    if (inputs.empty()) {
        reason = "no recordings found in the batch's arguments";
        return false;
    }
    return true;
}

bool parseShard(const std::string& text, int32_t& k, int32_t& n) {
    const size_t slash = text.find('/');
    // Both sides of the slash must hold something. A second slash, as in "1/2/3", ends up in the
    // right part and fails the digit test.
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() || text.size() > 20)
        return false;
    const std::string left = text.substr(0, slash);
    const std::string right = text.substr(slash + 1);
    // At most nine digits a side keeps std::stoi from overflowing, since 999999999 fits in 32
    // bits; digits alone also rule out signs and spaces.
    if (left.find_first_not_of("0123456789") != std::string::npos ||
        right.find_first_not_of("0123456789") != std::string::npos || left.size() > 9 || right.size() > 9)
        return false;
    k = std::stoi(left);
    n = std::stoi(right);
    // k and n are already written when this test fails: "3/2" returns false with 3 and 2 in them,
    // so use them only after true.
    return k >= 1 && n >= 1 && k <= n;
}

// Needs n of at least 1, as it divides by it. Five inputs with n = 2 give places 0, 2, 4 to shard
// 1 and 1, 3 to shard 2. Stems made unique over the whole list stay unique across its shards.
std::vector<BatchInput> shardOf(const std::vector<BatchInput>& inputs, int32_t k, int32_t n) {
    std::vector<BatchInput> part;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (static_cast<int32_t>(i % static_cast<size_t>(n)) == k - 1)
            part.push_back(inputs[i]);
    return part;
}

} // namespace tonalyx
