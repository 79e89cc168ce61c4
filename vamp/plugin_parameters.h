// The parameters every plugin of the library shows its host: the mode, the default
// chain's main detector_* values and the improved mode's improved_* values, with the
// ranges and built-in values of engine/parameters. They become a parameter map, which the
// session takes through the same check and load a run makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/parameters.h"

namespace tonalyx {

struct SessionState;

struct PluginParameter {
    std::string identifier; // the parameter's own name ("improved_SwitchPenalty"), "mode"
    std::string name;
    std::string description;
    std::string unit;
    float low = 0.0f;
    float high = 0.0f;
    double builtIn = 0.0;
    bool whole = false;
    std::vector<std::string> valueNames;
};

class PluginParameters {
public:
    // withMode: the mode is a parameter (improved by default); without it the improved mode
    // alone runs.
    explicit PluginParameters(bool withMode);

    const std::vector<PluginParameter>& list() const { return rows; }
    // NaN for an identifier that names none.
    float value(const std::string& identifier) const;
    // Hosts keep to the ranges; a value outside one is still taken, so that the load
    // refuses it with its own text at initialise.
    void set(const std::string& identifier, float value);

    bool improvedMode() const;
    // The values as a run's load would gather them: the table's built-in values and the
    // values changed from theirs, so that an unchanged value keeps its exact built-in value
    // (a float host value is not always the double the engine holds).
    ParameterMap parameterMap() const;
    // Checks the values for a run at sampleRate and loads them into the session, as a run
    // with built-in parameters and these values in its parameter file would. Raises
    // TextException, with the load's text, for a value it refuses; the session is unchanged
    // then.
    void load(SessionState& session, int32_t sampleRate) const;

private:
    std::vector<PluginParameter> rows;
    std::vector<float> values;
};

} // namespace tonalyx
