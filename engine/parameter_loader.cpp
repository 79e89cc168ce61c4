// The parameter load of a run: the sources in their order, the per-user store read
// and written through the session's store, and the source line of the dump.
#include "engine/parameter_loader.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/parameter_store.h"
#include "engine/session_state.h"

namespace tonalyx {

namespace {

// Length in UTF-16 code units, the unit in which the store's name and data limits count.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

constexpr size_t storeNameLimit = 99;  // characters, a buffer of 100
constexpr size_t storeDataBytes = 100; // bytes of text with its terminating NUL

const char* const defaultFileName = "detect.params";

void refillBuiltIns(ParameterMap& map) {
    for (const ParameterDefinition& row : parameterDefinitions)
        map[row.name] = row.builtIn;
}

} // namespace

ParameterLoader::ParameterLoader(SessionState& session, ParameterRequest request)
    : session(session), request(std::move(request)) {
    // A run that names no file reads the default one.
    if (this->request.fileName.empty())
        this->request.fileName = defaultFileName;
}

void ParameterLoader::load(int32_t sampleRate, bool improvedAsked) {
    session.parameters.reset();
    // Added to what an earlier load of this loader gathered, as the file reader adds.
    refillBuiltIns(gathered);

    effectiveSource = ParameterSource::Default;
    const ParameterSource asked = request.source;

    if (asked == ParameterSource::Default || asked == ParameterSource::File) {
        const std::string& folder = request.folder;
        std::error_code error;
        if (!folder.empty() && !request.fileName.empty() && std::filesystem::exists(folder, error)) {
            const std::filesystem::path file(folder + "/" + request.fileName);
            if (std::filesystem::exists(file, error) && !std::filesystem::is_directory(file, error) &&
                readFile(file.string()))
                effectiveSource = ParameterSource::File;
        }
    }

    if ((asked == ParameterSource::Default || asked == ParameterSource::Registry) &&
        effectiveSource == ParameterSource::Default && readStore())
        effectiveSource = ParameterSource::Registry;

    if (effectiveSource == ParameterSource::Default)
        effectiveSource = ParameterSource::BuiltIn;

    // Before the store: a value that fails this run must not fail every later one.
    SessionState::checkParameterMap(gathered, sampleRate, improvedAsked);
    if (effectiveSource != ParameterSource::Registry && request.save)
        writeStore();

    session.applyParameterMap(gathered, sampleRate);
}

bool ParameterLoader::lookup(const std::string& name, double& value) const {
    const auto found = gathered.find(name);
    if (found == gathered.end())
        return false;
    value = found->second;
    return true;
}

bool ParameterLoader::readFile(const std::string& path) {
    return readParameterFile(path, gathered);
}

bool ParameterLoader::readStore() {
    std::vector<ParameterStore::StoredValue> values;
    if (!session.store || !session.store->readValues(values))
        return false;
    gathered.clear();
    for (const auto& [name, text] : values) {
        if (utf16Length(name) > storeNameLimit || (utf16Length(text) + 1) * 2 > storeDataBytes)
            break;
        double value = 0.0;
        // A text that is no number is passed over; the values after it still count.
        if (scanStoredValue(text, value))
            gathered[name] = value;
    }
    return !gathered.empty();
}

bool ParameterLoader::writeStore() {
    if (!session.store)
        return false;
    std::vector<ParameterStore::StoredValue> values;
    values.reserve(gathered.size());
    for (const auto& [name, value] : gathered)
        values.emplace_back(name, formatParameterValue(value));
    return session.store->writeValues(values);
}

std::string ParameterLoader::describeSource() {
    // A store that read empty left the map empty; the dump shows the built-in values then.
    if (effectiveSource == ParameterSource::BuiltIn && gathered.empty())
        refillBuiltIns(gathered);
    std::string line = "Parameter source: ";
    line += parameterSourceWord(effectiveSource);
    if (effectiveSource == ParameterSource::File)
        line += " (\"" + request.fileName + "\")";
    line += "\n";
    return line;
}

} // namespace tonalyx
