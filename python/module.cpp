// The tonalyx Python module's native part (tonalyx._tonalyx): the whole-file scan, the
// numpy samples' conversion to a wave file, and the stream, with their results as numpy
// columns. tonalyx/__init__.py shapes them into the documented API; every failure comes
// out as ValueError with the program's text (the package turns an unreadable file into
// OSError).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "python/parameter_request.h"
#include "python/pcm_samples.h"
#include "python/recording_analysis.h"
#include "python/stream_analysis.h"
#include "run/report_provenance.h"

namespace py = pybind11;
using namespace tonalyx;

namespace {

using NamedValues = std::vector<std::pair<std::string, double>>;

// Both the whole-file scan and the stream's push and finish return their results through here, so
// they share one layout: row i of times, keys, tuning_cents and chroma describes the same moment.
// The values are copied, so the arrays do not depend on the C++ columns afterwards. The row count
// comes from times alone, and the other columns are indexed with it unchecked, so they must be at
// least as long. No rows gives empty arrays, with chroma of shape 0 x 12.
py::dict columnsDict(const ResultColumns& columns) {
    const auto count = static_cast<py::ssize_t>(columns.times.size());
    py::array_t<double> times(count);
    py::array_t<int32_t> keys(count);
    py::array_t<double> tunings(count);
    py::array_t<double> chroma({count, py::ssize_t{12}});
    // These accessors check the number of dimensions once and then write without a bounds check
    // per element, so the loops below must stay within the shapes given above.
    auto t = times.mutable_unchecked<1>();
    auto k = keys.mutable_unchecked<1>();
    auto u = tunings.mutable_unchecked<1>();
    auto c = chroma.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < count; ++i) {
        const auto at = static_cast<size_t>(i);
        t(i) = columns.times[at];
        k(i) = columns.keys[at];
        // A stored tuning of 0.25 comes out as 25.0.
        u(i) = columns.tunings[at] * 100.0; // cents, as the JSON report writes them
        for (py::ssize_t p = 0; p < 12; ++p)
            c(i, p) = columns.chroma[at][static_cast<size_t>(p)];
    }
    // The names run over their own vector, not over count. An empty name becomes None, so Python
    // code can tell a missing key from a text.
    py::list keyNames;
    for (const std::string& name : columns.keyNames)
        keyNames.append(name.empty() ? py::object(py::none()) : py::object(py::str(name)));
    py::dict d;
    d["times"] = times;
    d["keys"] = keys;
    d["key_names"] = keyNames;
    d["tuning_cents"] = tunings;
    d["chroma"] = chroma;
    d["labels"] = columns.labels;
    return d;
}

// Used for files and streams alike. The block length and hop are passed separately because they
// come from the analysis, not from the provenance record. The caller may add to the dict:
// analyseFile puts "conversion" in, the stream does not.
py::dict provenanceDict(const ReportProvenance& origin, int32_t blockLength, int32_t hop) {
    py::dict d;
    d["program"] = "tonalyx " + origin.programVersion;
    d["version"] = origin.programVersion;
    d["input"] = origin.inputFile;
    d["sample_rate"] = origin.sampleRate;
    d["block_length"] = blockLength;
    d["hop"] = hop;
    d["mode"] = origin.mode;
    d["parameter_source"] = origin.parameterSource;
    d["parameters"] = origin.parameters;
    d["improved"] = origin.improved;
    return d;
}

// The match is exact and case-sensitive: "Improved" raises rather than falling back to the default
// mode.
bool improvedMode(const std::string& mode) {
    if (mode == "improved")
        return true;
    if (mode == "default")
        return false;
    throw TextException("mode: \"default\" or \"improved\", not \"" + mode + "\"");
}

// Mode and parameters are checked first, so a bad keyword fails before any audio is read. The scan
// then fills a plain C++ record, and only after that are Python objects built from it.
py::dict analyseFile(const std::string& path, const std::string& mode, const NamedValues& named,
                     const std::string& displayName, bool beats) {
    const bool improved = improvedMode(mode);
    const ParameterMap parameters = namedParameters(named);
    RecordingAnalysis analysis;
    {
        // Other Python threads can run during the scan, which works on C++ values only. The block
        // must close before the first numpy array is made, because creating Python objects needs
        // the lock. If the scan throws, unwinding takes the lock back before the exception is
        // translated.
        py::gil_scoped_release unlocked;
        analysis = analyseRecording(path, improved, parameters, displayName, beats);
    }
    // Row i of intervals (start, end) belongs to label i, so both are filled in the same loop and
    // must keep the same order.
    const auto count = static_cast<py::ssize_t>(analysis.segments.size());
    py::array_t<double> intervals({count, py::ssize_t{2}});
    auto iv = intervals.mutable_unchecked<2>();
    py::list labels;
    for (py::ssize_t i = 0; i < count; ++i) {
        const LabSegment& segment = analysis.segments[static_cast<size_t>(i)];
        iv(i, 0) = segment.start;
        iv(i, 1) = segment.end;
        labels.append(segment.label);
    }
    py::dict d;
    d["intervals"] = intervals;
    d["chord_labels"] = labels;
    d["lab"] = analysis.labText;
    d["results"] = columnsDict(analysis.results);
    const std::string& key = analysis.results.recordingKey;
    d["recording_key"] = key.empty() ? py::object(py::none()) : py::object(py::str(key));
    py::dict provenance = provenanceDict(analysis.provenance, analysis.blockLength, analysis.hop);
    provenance["conversion"] = analysis.conversion;
    d["provenance"] = provenance;
    // The two beat entries exist only when tracking was done. A recording in which no beat was
    // found still gives them, as empty arrays, which differs from tracking not having been
    // requested.
    if (analysis.beatsTracked) {
        const auto beatCount = static_cast<py::ssize_t>(analysis.beats.size());
        py::array_t<double> beatTimes(beatCount);
        py::array_t<int32_t> places(beatCount);
        auto bt = beatTimes.mutable_unchecked<1>();
        auto bp = places.mutable_unchecked<1>();
        for (py::ssize_t i = 0; i < beatCount; ++i) {
            bt(i) = analysis.beats[static_cast<size_t>(i)].seconds;
            bp(i) = analysis.beats[static_cast<size_t>(i)].beatInBar;
        }
        d["beat_times"] = beatTimes;
        d["beats_in_bar"] = places;
    }
    return d;
}

// The two zeros mean any channel count and a sample width chosen by the array's type: 16 bits for
// int16, 24 for floating point.
void writeSamples(const py::array& samples, int32_t sampleRate, const std::string& path) {
    writeWaveFile(path, pcmSamples(samples, 0, 0), sampleRate);
}

// The stream's native half: its samples go in as 24-bit PCM whatever their type, so that
// one stream takes int16 and float pushes alike.
class NativeStream {
public:
    // The mode and the parameters are checked while the members are being initialised, so a bad
    // value raises and no half-made stream ever reaches Python.
    NativeStream(int32_t sampleRate, int32_t channels, const std::string& mode, const NamedValues& named)
        : channelCount(channels),
          analysis(sampleRate, channels, streamBits, improvedMode(mode), namedParameters(named)) {}

    // The array is checked and converted as a whole first. A wrong type, channel count or value
    // therefore raises before the analysis has received any byte of this push.
    py::dict push(const py::array& samples) {
        const PcmSamples pcm = pcmSamples(samples, channelCount, streamBits);
        return columnsDict(analysis.push(pcm.bytes));
    }
    py::dict finish() { return columnsDict(analysis.finish()); }
    py::dict provenance() const {
        return provenanceDict(analysis.provenance(), analysis.blockLength(), analysis.hop());
    }
    int32_t blockLength() const { return analysis.blockLength(); }
    int32_t hop() const { return analysis.hop(); }

private:
    // 24 bits hold every int16 value exactly, shifted up by 8. The analysis is constructed with
    // this width, so push must convert to the same one.
    static constexpr int32_t streamBits = 24;
    int32_t channelCount;
    StreamAnalysis analysis;
};

} // namespace

PYBIND11_MODULE(_tonalyx, m) {
    m.doc() = "Tonalyx's native analysis (use the tonalyx package)";
    // Every failure of ours is bad input or a bad value: ValueError with its text.
    py::register_exception_translator([](std::exception_ptr failure) {
        // Rethrowing is how the type behind the pointer is found. An exception of another type
        // leaves this function uncaught, and pybind11 then offers it to the translators registered
        // earlier.
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const TextException& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const MultimediaException& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    m.attr("version") = TONALYX_VERSION;
    // The names given here are the keywords Python callers use, so renaming one breaks them. Only
    // beats may be left out.
    m.def("analyse_file", &analyseFile, py::arg("path"), py::arg("mode"), py::arg("parameters"),
          py::arg("display_name"), py::arg("beats") = false);
    m.def("write_samples", &writeSamples, py::arg("samples"), py::arg("sample_rate"), py::arg("path"));
    py::class_<NativeStream>(m, "NativeStream")
        .def(py::init<int32_t, int32_t, const std::string&, const NamedValues&>(), py::arg("sample_rate"),
             py::arg("channels"), py::arg("mode"), py::arg("parameters"))
        .def("push", &NativeStream::push, py::arg("samples"))
        .def("finish", &NativeStream::finish)
        .def("provenance", &NativeStream::provenance)
        .def_property_readonly("block_length", &NativeStream::blockLength)
        .def_property_readonly("hop", &NativeStream::hop);
}
