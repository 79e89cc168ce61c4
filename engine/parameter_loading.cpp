// The Detector's side of the parameters: the load from file, per-user store or
// built-in values, the store of the values back, and the parameter block of the trace.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/detector.h"
#include "platform/parameter_store.h"
#include "run/run_options.h"

namespace tonalyx {

namespace {

// Length in UTF-16 code units, the unit in which the store's name and data limits count.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte
        // A lead byte from 0xF0 up starts a four-byte character, which takes a surrogate pair in
        // UTF-16; any other lead byte counts one unit.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

constexpr size_t storeNameLimit = 99;  // characters, a buffer of 100
constexpr size_t storeDataBytes = 100; // bytes of text with its terminating NUL

// Overwrites the table's names only; other names already in the map stay.
void refillBuiltIns(ParameterMap& map) {
    for (const ParameterDefinition& row : parameterTable)
        map[row.name] = row.builtIn;
}

} // namespace

void Detector::loadParameters() {
    if (!runOptions)
        throw std::runtime_error("Detector: bad initialization (2)");

    resetParameterValues();
    // Filled before any source is read, so a file that names only a few parameters overrides those
    // and leaves the rest built-in.
    refillBuiltIns(parameterMap);

    // Until the sources have been tried, Default means that none has delivered yet; the steps
    // below test for it.
    parameterSource = ParameterSource::Default;
    const auto request = static_cast<ParameterSource>(runOptions->paramSource);

    if (request == ParameterSource::Default || request == ParameterSource::File) {
        const std::string& folder = runOptions->workFolder;
        // With an error code, exists and is_directory report a path they cannot query as false
        // instead of throwing.
        std::error_code error;
        if (!folder.empty() && !parameterFileName.empty() && std::filesystem::exists(folder, error)) {
            const std::filesystem::path file(folder + "/" + parameterFileName);
            if (std::filesystem::exists(file, error) && !std::filesystem::is_directory(file, error) &&
                readParameterFile(file))
                parameterSource = ParameterSource::File;
        }
    }

    // The store is the fallback of a Default request whose file gave nothing. A File request never
    // gets here and ends at the built-in values.
    if ((request == ParameterSource::Default || request == ParameterSource::Registry) &&
        parameterSource == ParameterSource::Default && readParameterRegistry())
        parameterSource = ParameterSource::Registry;

    if (parameterSource == ParameterSource::Default)
        parameterSource = ParameterSource::BuiltIn;

    // Values that came from the store are not written back to it.
    if (parameterSource != ParameterSource::Registry && runOptions->saveParams)
        writeParameterRegistry();

    applyParameterMap(parameterMap, sampleRate);
}

// Leaves value untouched when the name is not in the map.
bool Detector::lookupParameter(const std::string& name, double& value) const {
    const auto found = parameterMap.find(name);
    if (found == parameterMap.end())
        return false;
    value = found->second;
    return true;
}

bool Detector::readParameterFile(const std::filesystem::path& path) {
    // The qualifier is needed: inside the class the plain name finds the member, which hides the
    // free function.
    return tonalyx::readParameterFile(path.string(), parameterMap);
}

bool Detector::readParameterRegistry() {
    std::vector<parameter_store::StoredValue> values;
    if (!parameter_store::readValues(values))
        return false;
    // Cleared only after a successful read, so a failed one keeps the built-in values. From here
    // the stored values replace the map rather than merge into it.
    parameterMap.clear();
    for (const auto& [name, text] : values) {
        // A text of 49 units just fits, (49 + 1) * 2 = 100 bytes. The first oversized entry ends
        // the reading; those before it are kept.
        if (utf16Length(name) > storeNameLimit || (utf16Length(text) + 1) * 2 > storeDataBytes)
            break;
        double value = 0.0;
        // A text that is no number is passed over; the values after it still count.
        if (scanStoredValue(text, value))
            parameterMap[name] = value;
    }
    return !parameterMap.empty();
}

bool Detector::writeParameterRegistry() {
    std::vector<parameter_store::StoredValue> values;
    values.reserve(parameterMap.size());
    for (const auto& [name, value] : parameterMap)
        values.emplace_back(name, formatParameterValue(value));
    return parameter_store::writeValues(values);
}

std::string Detector::describeParameterSource() {
    // A store that was read but held no usable number leaves the map empty while the source falls
    // back to built-in.
    if (parameterSource == ParameterSource::BuiltIn && parameterMap.empty())
        refillBuiltIns(parameterMap);
    std::string line = "Parameter source: ";
    line += parameterSourceWord(parameterSource);
    if (parameterSource == ParameterSource::File)
        line += " (\"" + parameterFileName + "\")";
    line += "\n";
    return line;
}

void Detector::dumpParameters(const std::string& title) {
    if (!traceStream)
        return;
    std::fprintf(traceStream, "\nParameters: BEGIN %s\n", title.c_str());
    // Must run before the loop over the map, because it may refill an empty one.
    const std::string source = describeParameterSource();
    std::fputs(source.c_str(), traceStream);
    for (const auto& [name, value] : parameterMap)
        std::fprintf(traceStream, "Parameter %s = %s\n", name.c_str(), formatParameterValue(value).c_str());
    std::fprintf(traceStream, "\nParameters: END %s\n", title.c_str());
    // Hands the block to the system at once, so it is not lost in the stdio buffer if the process
    // dies later.
    std::fflush(traceStream);
}

} // namespace tonalyx
