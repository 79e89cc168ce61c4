// The note-energy stage against the second reading of tests/support (per-row bounds
// instead of the engine's cursor loop), on random sparse spectra, offsets and tuning
// notes at several rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/note_energies.h"
#include "engine/parameter_loader.h"
#include "engine/session_state.h"
#include "support/reference_analysis.h"

using namespace tonalyx;

namespace {

std::vector<reference::Row> rowsOf(const MidiReference& table) {
    std::vector<reference::Row> rows;
    for (const MidiNote& row : table.rows) {
        reference::Row r;
        r.note = row.note;
        r.octave = row.octave;
        r.pitchClass = row.pitchClass;
        r.frequency = row.frequency;
        r.registerWeight = row.registerWeight;
        r.history = row.history;
        r.current = row.current;
        r.name = row.name;
        rows.push_back(r);
    }
    return rows;
}

TEST(NoteEnergiesReference, EngineAgreesWithASecondReading) {
    std::mt19937 random(4410016);
    const std::vector<int32_t> rates = {44100, 48000, 22050, 8000};
    const std::vector<double> offsets = {0.0, 0.25, -0.3, 0.05, -0.45, 0.5};
    const std::vector<double> levels = {0, 0, 1, 2, 3};
    const int32_t n = 16384;
    int32_t moved = 0;
    for (int32_t rate : rates) {
        // The built-in values at the rate, as a run's load leaves them.
        SessionState session;
        ParameterRequest request;
        request.source = ParameterSource::BuiltIn;
        ParameterLoader(session, request).load(rate);
        NoteEnergies energies(session.parameters);
        energies.startRun(n, rate, session.tuning());
        const double age = session.parameters[Param::midiref_AgeFactor];
        ASSERT_EQ(age, reference::Settings{}.rescaled(rate).ageFactor);
        std::vector<double> spectrum(2 * static_cast<size_t>(n));
        for (int32_t block = 0; block < 60; ++block) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " block " << block);
            const int32_t blockCount = block % 3 == 0 ? 10 * block : block;
            int32_t note = static_cast<int32_t>(random() % 80) - 4; // sometimes none or past the table
            if (note >= 73)
                note = -1;
            energies.setTuning(offsets[random() % offsets.size()], note);
            // A sparse spectrum of a few levels, so that equal row energies come up.
            std::fill(spectrum.begin(), spectrum.end(), 0.0);
            for (int32_t b = 0; b < n / 2; ++b)
                if (random() % 4 == 0) {
                    spectrum[2 * b] = levels[random() % levels.size()];
                    spectrum[2 * b + 1] = (random() % 2) ? 0.0 : -levels[random() % levels.size()];
                }
            // A tone near the tuning note so that the centroid moves the offset now and then.
            if (note >= 0) {
                const double target = energies.table().rows[note].frequency * (1.0 + 0.3 / 12);
                const int32_t b = static_cast<int32_t>(target / energies.binWidth() + 0.5);
                if (b < n / 2)
                    spectrum[2 * b] = 500;
            }

            std::vector<reference::Row> rows = rowsOf(energies.table());
            reference::Tuning tuning;
            tuning.offset = energies.tuningOffset();
            tuning.note = energies.tuningNote();
            tuning.step = energies.tuningStep();
            tuning.threshold = energies.tuningThreshold();
            tuning.interval = energies.tuningInterval();
            tuning.automatic = session.autoTuning;
            reference::noteEnergies(rows, spectrum.data(), n / 2, energies.binWidth(), age, blockCount,
                                    tuning);

            const double before = energies.tuningOffset();
            energies.accumulate(spectrum.data(), blockCount);
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(energies.table().rows[i].history, rows[i].history) << "row " << i;
                EXPECT_EQ(energies.table().rows[i].current, rows[i].current) << "row " << i;
            }
            EXPECT_EQ(energies.tuningOffset(), tuning.offset);
            EXPECT_EQ(energies.tuningNote(), tuning.note);
            moved += energies.tuningOffset() != before;
        }
    }
    EXPECT_GT(moved, 5);
}

} // namespace
