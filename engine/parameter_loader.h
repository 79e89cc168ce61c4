// The parameter load of a run: from the parameter file in the run's folder, the
// per-user store or the built-in values, as the run asks; stores the loaded values
// when asked; keeps what it gathered and where it came from for the parameter dump.
#pragma once

#include <cstdint>
#include <string>

#include "engine/parameters.h"

namespace tonalyx {

struct SessionState;

// What a run asks of the load.
struct ParameterRequest {
    ParameterSource source = ParameterSource::Default;
    std::string folder;                     // folder of the parameter file
    std::string fileName = "detect.params"; // parameter file name in that folder
    bool save = false;                      // store the loaded values in the per-user store
};

class ParameterLoader {
public:
    // The session is not owned; it must outlive the loader.
    ParameterLoader(SessionState& session, ParameterRequest request);

    // Puts the current values back to built-in, gathers the values from the requested
    // source, checks them (SessionState::checkParameterMap; improvedAsked: the run asks for
    // the improved mode), stores them when asked, and applies them to the session at
    // sampleRate. Values the check refuses are neither stored nor applied.
    void load(int32_t sampleRate, bool improvedAsked = false);

    ParameterSource source() const { return effectiveSource; }
    // The values gathered by the last load, unscaled, ordered by name.
    const ParameterMap& values() const { return gathered; }
    const std::string& fileName() const { return request.fileName; }
    bool lookup(const std::string& name, double& value) const;

    // "Parameter source: ...\n" (with the file name for a file).
    std::string describeSource();

    // The single steps of a load (also used on their own by tests).
    bool readFile(const std::string& path);
    bool readStore();
    bool writeStore();

private:
    SessionState& session;
    ParameterRequest request;
    ParameterMap gathered;
    ParameterSource effectiveSource = ParameterSource::Default;
};

} // namespace tonalyx
