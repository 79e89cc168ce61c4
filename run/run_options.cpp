// Parsing of the option vector into RunOptions. Every failure is raised inside the parser
// and caught here, so that only the result and errorText leave it.
#include "run/run_options.h"

#include "core/errors.h"

#include <cctype>
#include <climits>
#include <exception>

namespace tonalyx {

namespace {

// Walks the option vector once from left to right, setting fields and collecting the elements that
// are not options. The positional elements get their meaning only after the walk, when the modes
// are known, so they may stand before or after the options. parseInto throws at the first failure;
// parseRunOptions turns that into 3 and errorText, and the fields set until then stay set.
// isOptionElement and the file checks ask the file system, so the same vector can parse
// differently on another machine or from another folder.
bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Decimal integer after leading blanks and an optional sign; false when no digit follows.
// Saturates instead of overflowing, as the runtime's text-to-integer conversion does.
bool readDecimal(const std::string& text, size_t from, int32_t& value) {
    size_t i = from;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    int64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Digits stop counting once v is above INT_MAX + 1, so v stays below 2.2e10 and cannot
        // overflow, while the loop still walks over the rest. "99999999999" stops at 9999999999
        // and is clamped to 2147483647 below; "-2147483648" is still exact.
        if (v <= static_cast<int64_t>(INT_MAX) + 1)
            v = v * 10 + (text[i] - '0');
    }
    if (negative)
        v = -v;
    value = static_cast<int32_t>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
    return true;
}

// Looks at the letter after the option letter, in either case: "-rf" gives 2. A missing or unknown
// letter gives 0 like 'd' and is no failure.
int32_t parameterSourceLetter(const std::string& element) {
    if (element.size() < 3)
        return 0;
    switch (std::tolower(static_cast<unsigned char>(element[2]))) {
    case 'd':
        return 0;
    case 'b':
        return 1;
    case 'f':
        return 2;
    case 'r':
        return 3;
    default:
        return 0;
    }
}

// Follows symbolic links, so a link to a file passes and a link to a folder does not. A status
// that cannot be read counts as absent.
bool existsAsNonFolder(const std::filesystem::path& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void parseInto(const std::vector<std::string>& args, RunOptions& options) {
    std::vector<std::string> positional;
    int32_t requestedSource = 0;
    bool testFailure = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& element = args[i];
        if (!isOptionElement(element)) {
            positional.push_back(element);
            continue;
        }
        // Only the character after the prefix selects the option, in either case. A bare "-" or
        // "/" gives 0 and ends in the default branch as unrecognized.
        char letter =
            element.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(element[1]))) : 0;
        switch (letter) {
        case 'P':
            options.waveExpected = true;
            break;
        case 'X':
            options.scanOnly = true;
            options.waveExpected = true;
            break;
        case 'E':
            if (i + 1 >= args.size())
                raiseDetectorError("missing experiment ID string");
            // The next element is taken as the value whatever it looks like: "-e -n" makes "-n"
            // the label and does not act as the option n. The same holds for o and v.
            options.experimentId = args[++i];
            options.scanOnly = true;
            options.scoreRun = true;
            options.noTrace = true;
            options.waveExpected = true;
            break;
        case 'O':
            if (i + 1 >= args.size())
                raiseDetectorError("missing output file name after /o");
            options.outputFile = args[++i];
            break;
        case 'V':
            if (i + 1 >= args.size())
                raiseDetectorError("missing output file name after /o");
            options.scoringFile = args[++i];
            break;
        case 'Z':
            options.annotationFolderMode = true;
            break;
        case 'C':
            options.recordChords = true;
            break;
        case 'S':
            options.scoreRun = true;
            break;
        case 'N':
            options.noTrace = true;
            break;
        case 'K':
            // Needs '+' directly after the letter: "-k+" turns the key on, while "-k" and "-k-"
            // turn it off.
            options.useKey = element.size() >= 3 && element[2] == '+';
            break;
        case 'Y':
            options.saveParams = true;
            break;
        case 'L':
            options.liveInput = true;
            break;
        case 'D': {
            int32_t index = 0;
            // An unreadable or out-of-range number is no failure and leaves the index as it was:
            // "-d5" selects 5, "-d64" changes nothing.
            if (readDecimal(element, 2, index) && index >= 0 && index <= 63)
                options.deviceIndex = index;
            break;
        }
        case 'F': {
            if (element.size() <= 2)
                raiseDetectorError("invalid format option");
            int32_t flag = 0;
            // "-f" alone is refused above, but "-fx" passes and sets 0.
            options.formatFlag = readDecimal(element, 2, flag) ? flag : 0;
            break;
        }
        case 'R':
            requestedSource = parameterSourceLetter(element);
            if (requestedSource == 2) {
                // The file name is optional, so the next element is taken only if it is not itself
                // an option. Without one, a name already in options is kept before the default is
                // used.
                if (i + 1 < args.size() && !isOptionElement(args[i + 1]))
                    options.paramFile = args[++i];
                if (options.paramFile.empty())
                    options.paramFile = "detect.params";
                if (!existsAsNonFolder(std::filesystem::path(std::string(".") + "/" + options.paramFile)))
                    raiseDetectorError("specified or default parameter file not found");
            }
            break;
        case 'Q':
            testFailure = true;
            break;
        case 'T':
        case 'I':
        case 'H':
        case '?':
            break;
        default:
            raiseDetectorError("unrecognized option (%s)", element.c_str());
        }
    }

    // x and e set waveExpected as p does, so they clash with a live run too. The check comes after
    // the walk because the two options may come in either order, and liveInput may have been set
    // by the caller beforehand.
    if (options.liveInput && (options.waveExpected || options.annotationFolderMode))
        raiseDetectorError("a live run (-l) analyses a sound input device: it takes no wave file and no /z");
    // Folder mode is tested first: with both z and p given, the first positional element is the
    // folder and waveFile is not set.
    if (options.annotationFolderMode) {
        if (positional.empty())
            raiseDetectorError("missing folder specification for /z option");
        options.choFolder = positional[0];
        options.paramSource = requestedSource;
        std::error_code ec;
        if (!std::filesystem::is_directory(options.choFolder, ec))
            raiseDetectorError("chosen folder for .CHO files not found");
        std::vector<std::string> names;
        // The names serve only for the count here. The extension is compared in exact case, so a
        // folder holding just "SONG.CHO" is refused.
        if (findFilesWithExtension(options.choFolder, ".cho", names) < 1)
            raiseDetectorError("chosen folder for .CHO files contains no .CHO files");
        options.workFolder = options.choFolder;
    } else if (options.waveExpected) {
        if (positional.empty())
            raiseDetectorError("wave file must be specified first with /p");
        options.waveFile = positional[0];
        options.paramSource = requestedSource;
        // An empty element counts as positional, so the list can hold an entry and still name no
        // file.
        if (options.waveFile.empty())
            raiseDetectorError("wave file must be specified with /p");
        if (positional.size() > 1)
            options.workFolder = positional[1];
    } else if (options.liveInput) {
        // The only positional argument of a live run is the parameter file's folder.
        options.paramSource = requestedSource;
        if (!positional.empty())
            options.workFolder = positional[0];
    }

    // Comes after all the modes, so a folder given by a positional element or set earlier by the
    // caller wins over the default.
    if (options.workFolder.empty())
        options.workFolder = defaultWorkFolder();

    // Thrown last, so that a real failure in the vector is reported first and the options are
    // already filled in.
    if (testFailure)
        throw TextException("throwing a test exception");
}

} // namespace

bool isOptionElement(const std::string& element) {
    if (element.empty())
        return false;
    if (element[0] == '-')
        return true;
    if (element[0] != '/')
        return false;
    // A lone "/" is the bare prefix, not the root folder.
    if (element.size() == 1)
        return true;
    // Absolute paths begin with '/' too: "/x" is an option unless such a file or folder exists.
    if (element.find('/', 1) != std::string::npos)
        return false;
    std::error_code ec;
    // Looks at the link itself, so even a dangling symbolic link counts as an existing name and
    // makes the element positional.
    return !std::filesystem::exists(std::filesystem::symlink_status(element, ec));
}

int32_t parseRunOptions(const std::vector<std::string>& args, RunOptions*& out) {
    out = new RunOptions();
    return parseRunOptions(args, *out);
}

// A successful parse does not touch errorText, so success is told by the return value and not by
// an empty text.
int32_t parseRunOptions(const std::vector<std::string>& args, RunOptions& into) {
    try {
        parseInto(args, into);
        return 0;
    } catch (const std::exception& e) {
        const char* text = e.what();
        into.errorText = (text && *text) ? text : "Unknown exception";
    } catch (...) {
        into.errorText = "Unknown exception";
    }
    return 3;
}

std::string defaultWorkFolder() {
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    return folder.empty() ? "." : folder;
}

int32_t findFilesWithExtension(const std::filesystem::path& folder, const std::string& extension,
                               std::vector<std::string>& names) {
    names.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return 0;
    // Stays in this folder without entering subfolders, and the order of the names is not defined.
    // An error while stepping ends the loop, and the names found so far are still counted.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        size_t dot = name.rfind('.');
        // "a.b.cho" matches ".cho", "a.cho.bak" does not; a subfolder with a matching name is
        // counted as well.
        if (dot != std::string::npos && name.compare(dot, std::string::npos, extension) == 0)
            names.push_back(name);
    }
    return static_cast<int32_t>(names.size());
}

} // namespace tonalyx
