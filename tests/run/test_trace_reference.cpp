// Whole block sections checked against a second, self-contained reading of the block
// analysis with the built-in parameters: PCM fold, window, a textbook FFT, note energies
// with tuning, note list, key, chords, score points and every trace line, produced as
// text and compared with what a scored scan run writes for the same blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/annotations.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/run_options.h"
#include "support/wav_writer.h"

using namespace tonalyx;

namespace {

const char* const sharpText[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const flatText[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
const int profileWeights[12] = {2, -3, 1, -2, 2, 1, -3, 2, 1, 1, -3, 1};

struct ChordType {
    int mask;
    int weight;
    const char* suffix;
};

// Ascending mask order.
const ChordType chordTypes[15] = {
    {137, 85, "m"},   {145, 85, ""},      {273, 70, "+"},    {521, 60, "m6"},  {529, 80, "6"},
    {585, 65, "dim"}, {1097, 35, "m7b5"}, {1105, 35, "7b5"}, {1161, 80, "m7"}, {1165, 50, "m9"},
    {1169, 80, "7"},  {1173, 65, "9"},    {1297, 79, "7#5"}, {2193, 80, "M7"}, {2197, 50, "M9"},
};

bool flatKey(int key) {
    return !(key == 0 || key == 2 || key == 4 || key == 6 || key == 7 || key == 9 || key == 11);
}

std::string chordText(int root, int mask, bool flats) {
    // Index and table are taken apart on purpose: GCC 12 with UBSan miscompiles the folded form.
    const int index = (root % 12 + 12) % 12;
    const char* const* names = flats ? flatText : sharpText;
    for (const ChordType& t : chordTypes)
        if (t.mask == mask)
            return std::string(names[index]) + t.suffix;
    return "?chord?";
}

bool inScale(int key, int pitchClass) {
    for (int i : {0, 2, 4, 5, 7, 8, 9, 11})
        if ((key + i) % 12 == pitchClass)
            return true;
    return false;
}

int toneCount(int mask) {
    int n = 0;
    for (int i = 0; i < 12; ++i)
        n += (mask >> i) & 1;
    return n;
}

struct Candidate {
    int score, root, mask;
};

void ranked(std::vector<Candidate>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
}

std::string format(const char* f, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, f, values...);
    return text;
}

struct Point {
    int sample, root, mask;
    std::string chord, key, comment;
};

// The second reading, one block at a time, writing the same text the trace should hold.
class Reading {
public:
    Reading(int rate, int channels, int bits, std::vector<Point> points)
        : rate(rate), channels(channels), bits(bits), points(std::move(points)) {
        double f = 27.5;
        int octave = 0, pc = 9;
        for (int k = 0; k < 73; ++k) {
            Row r;
            r.note = 21 + k;
            r.octave = octave;
            r.pc = pc;
            r.freq = f;
            r.weight = (1 - std::cos(k * 6.283185307179586 * 1.15 / 100)) * 0.5;
            r.name = flatText[pc];
            if (std::string(flatText[pc]) != sharpText[pc])
                r.name += std::string("/") + sharpText[pc];
            rows.push_back(r);
            f *= std::pow(2, 0.08333333333333333);
            if (++pc > 11) {
                pc = 0;
                ++octave;
            }
        }
        age = rate == 44100 ? 0.6 : 0.6 / (rate / 44100.0);
    }

    std::string block(const uint8_t* bytes, int number) {
        const uint32_t sample = static_cast<uint32_t>(number) * n;
        transform(bytes);
        noteEnergies(number);
        const std::vector<Entry> notes = noteList();
        const int key = decideKey(sample, notes);
        detectedKey = key;
        const std::vector<Candidate> chords = chordList(notes, key);
        std::string out;
        int annotatedRoot = -1, annotatedMask = 0, annotatedSample = -1;
        double blockScore = -1, meanScore = 0;
        if (!points.empty()) {
            const int window = (rate / 1000) * 766;
            const int p = static_cast<int>(sample) + n;
            int found = -1;
            for (size_t i = 0; i < points.size(); ++i) {
                if (points[i].sample - window > p)
                    break;
                const int next = i + 1 < points.size() ? points[i + 1].sample : 2147483647;
                if (p + window < next) {
                    found = static_cast<int>(i);
                    break;
                }
            }
            if (found >= 0) {
                const Point& point = points[found];
                if (found != currentPoint)
                    out += format(
                        "\n>>>>REVISED SCORE POINT: score point %d, sample %d, chord %s, key [%s] %s", found,
                        point.sample, point.chord.c_str(), point.key.c_str(), point.comment.c_str());
                currentPoint = found;
                annotatedRoot = point.root;
                annotatedMask = point.mask;
                annotatedSample = point.sample;
                blockScore = 0;
                if (!chords.empty() && chords[0].score > 0)
                    for (const Candidate& c : chords)
                        if (c.root == annotatedRoot && c.mask == annotatedMask) {
                            const double r = static_cast<double>(c.score) / chords[0].score;
                            if (r > 0)
                                blockScore = r;
                            break;
                        }
                scoreCount += 1;
                scoreSum += blockScore;
                meanScore = scoreSum / scoreCount;
            }
        }

        double t = static_cast<double>(sample) / rate;
        const int h = static_cast<int>(t / 3600);
        t -= h * 3600;
        const int m = static_cast<int>(t / 60);
        t -= m * 60;
        const int s = static_cast<int>(t);
        const int ms = static_cast<int>((t - s) * 1000);
        out += format("\nSample %u, time %d:%d:%d.%03d, block # %d (tuning %g cents)\n", sample, h, m, s, ms,
                      number, tuning * 100);
        if (key != -1) {
            out +=
                format("Key detected %s (%d)", (flatKey(key) ? flatText[key] : sharpText[key]), scores[key]);
            std::string weights = "\tKey weights: ";
            for (int i = 0; i < 12; ++i)
                weights += format("%s=%d, ", flatText[i], scores[i]);
            out += weights + "\n";
        }
        std::string noteText = "Notes: ";
        for (const Entry& e : notes)
            if (e.energy > 0)
                noteText += format("%s%d (%d %d), ", rows[e.row].name.c_str(), rows[e.row].octave,
                                   rows[e.row].note, e.weight);
        if (!chords.empty()) {
            if (chords[0].root != lastRoot || chords[0].mask != lastMask) {
                noteText += format("\n>>>>>>>>>>>>> CHORD CHANGE <<<<<<<<<<<  FROM %s to %s at sample [%ld]",
                                   chordText(lastRoot, lastMask, flatKey(key)).c_str(),
                                   chordText(chords[0].root, chords[0].mask, flatKey(key)).c_str(),
                                   static_cast<long>(sample));
                lastRoot = chords[0].root;
                lastMask = chords[0].mask;
            }
            out += "Chords:  [";
            for (const Candidate& c : chords)
                if (c.score > 0)
                    out += format("%s (%d), ", chordText(c.root, c.mask, false).c_str(), c.score);
            out += "]";
        }
        out += "\n" + noteText + "\n";
        if (meanScore >= 0 && annotatedRoot != -1) {
            const std::string name = chordText(annotatedRoot, annotatedMask, false);
            out += format(
                "==========  Current Score Point Chord:  %s  (@ sample %d / score point #%d at sample %d) "
                "=======================\n",
                name.c_str(), static_cast<int>(sample), currentPoint, annotatedSample);
            const int percent = static_cast<int>(meanScore * 10000);
            out +=
                format(">>>\tScore: %d.%02d%%  (%s, %s, %lf)\n", percent / 100, percent % 100, name.c_str(),
                       blockScore > 0.9999999 ? "hit"
                       : blockScore > 0.5     ? "close"
                                              : "miss",
                       blockScore);
        }
        return out;
    }

    static constexpr int n = 16384;

private:
    struct Row {
        int note, octave, pc;
        double freq, weight, history = 0, current = 0;
        std::string name;
    };
    struct Entry {
        double energy;
        int row, weight;
    };

    int sampleAt(const uint8_t* bytes, int index) const {
        const int width = bits / 8;
        const uint8_t* p = bytes + static_cast<size_t>(index) * width;
        if (width == 2)
            return static_cast<int16_t>(p[0] | (p[1] << 8));
        const int v = p[0] | (p[1] << 8) | (p[2] << 16);
        return (v & 0x800000) ? v - 0x1000000 : v;
    }

    void transform(const uint8_t* bytes) {
        x.assign(n, {});
        for (int k = 0; k < n; ++k) {
            const int i = k * channels;
            const int v = channels == 1 ? sampleAt(bytes, i) : sampleAt(bytes, i) + sampleAt(bytes, i + 1);
            const double window = k == n - 1 ? 0.0 : (1 - std::cos(2 * M_PI * k / n)) * 0.5;
            x[k] = {v * window, 0.0};
        }
        for (int i = 1, j = 0; i < n; ++i) {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(x[i], x[j]);
        }
        for (int len = 2; len <= n; len <<= 1)
            for (int i = 0; i < n; i += len)
                for (int j = 0; j < len / 2; ++j) {
                    const std::complex<double> w = std::polar(1.0, -2 * M_PI * j / len);
                    const std::complex<double> u = x[i + j], v = x[i + j + len / 2] * w;
                    x[i + j] = u + v;
                    x[i + j + len / 2] = u - v;
                }
    }

    void noteEnergies(int number) {
        for (Row& r : rows) {
            r.history = (r.history + r.current) * age;
            r.current = 0;
        }
        const double binWidth = static_cast<double>(rate) / n;
        size_t i = 0;
        bool fresh = true;
        double lo = 0, hi = 0, tuned = 0, sum = 0, weighted = 0, largest = 0;
        int strongest = -1;
        double f = 0;
        for (int b = 0; b < n / 2 && f < rows.back().freq; ++b, f += binWidth) {
            if (f < 27.5)
                continue;
            bool end = false;
            for (;;) {
                if (fresh) {
                    if (i + 1 < rows.size()) {
                        lo = rows[i].freq;
                        hi = rows[i + 1].freq;
                        if (tuning != 0) {
                            const double d = (hi - lo) * tuning;
                            lo += d;
                            hi += d;
                        }
                    }
                    if (static_cast<int>(i) == tuningNote)
                        tuned = lo;
                    fresh = false;
                }
                if (std::fabs(hi - f) > std::fabs(f - lo))
                    break;
                if (rows[i].current > largest) {
                    largest = rows[i].current;
                    strongest = static_cast<int>(i);
                }
                ++i;
                fresh = true;
                if (i >= rows.size()) {
                    end = true;
                    break;
                }
            }
            if (end)
                break;
            const double m = std::sqrt(x[b].real() * x[b].real() + x[b].imag() * x[b].imag());
            rows[i].current += m;
            if (static_cast<int>(i) == tuningNote) {
                sum += m;
                weighted += m * f;
            }
        }
        if (tuned > 0 && sum > 0) {
            const double centroid = weighted / sum;
            if (std::fabs(tuned - centroid) / tuned >= 0.005) {
                tuning += centroid > tuned ? 0.05 : -0.05;
                if (std::fabs(tuning) < 1e-6)
                    tuning = 0;
            }
        }
        tuningNote = number % 10 == 0 ? strongest : -1;
    }

    std::vector<Entry> noteList() const {
        double e[12] = {};
        for (const Row& r : rows) {
            double v = r.weight * (r.current + r.history);
            if (detectedKey != -1 && !inScale(detectedKey, r.pc))
                v = v - v * 0.266667;
            if (v > 0)
                e[r.pc] += v;
        }
        double total = 0;
        for (double v : e)
            total += v;
        std::vector<Entry> list;
        for (int i = 0; i < 12; ++i)
            list.push_back({total != 0 ? e[i] / total : 0.0, 39 + i, 0});
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return a.energy > b.energy; });
        list.resize(7);
        double kept = 0;
        for (const Entry& entry : list)
            kept += entry.energy;
        for (Entry& entry : list)
            entry.weight = kept == 0 ? 0 : static_cast<int>(entry.energy / kept * 1000 + 0.5);
        return list;
    }

    int decideKey(uint32_t sample, const std::vector<Entry>& notes) {
        const double p = std::exp(-std::sqrt(sample / (rate * 100.0)));
        s1 = static_cast<int>((40014LL * s1) % 2147483563LL);
        s2 = static_cast<int>((40692LL * s2) % 2147483399LL);
        long long z = static_cast<long long>(s1) - s2;
        if (z < 0)
            z += 2147483563LL;
        if (!(p > z / 2147483564.0))
            return scores[current] > 0 ? current : -1;
        ++evaluations;
        previous = current;
        current = -1;
        int best = -2147483647 - 1;
        for (int k = 0; k < 12; ++k) {
            int s = 0;
            for (const Entry& e : notes)
                s += profileWeights[(rows[e.row].pc - k + 12) % 12] * e.weight;
            scores[k] = s;
            if (s > best) {
                best = s;
                current = k;
            }
        }
        const int apart = std::abs(current - previous);
        if (previous != -1 && previous != current && (apart == 5 || apart == 7)) {
            scores[previous] += static_cast<int>(scores[current] * 0.1);
            if (scores[previous] >= scores[current])
                current = previous;
        }
        ++counts[current];
        if (evaluations > 10 && current != previous) {
            auto f = [&](int k) {
                return std::pow(std::max(1, counts[k] * 100 / evaluations) / 100.0, 0.666667);
            };
            if (f(previous) * scores[previous] >= f(current) * scores[current])
                current = previous;
        }
        return current;
    }

    std::vector<Candidate> chordList(const std::vector<Entry>& notes, int key) const {
        int w[12] = {};
        bool sounds[12] = {};
        for (const Entry& e : notes) {
            if (e.energy == 0)
                continue;
            w[rows[e.row].pc] += e.weight;
            if (e.weight > 0)
                sounds[rows[e.row].pc] = true;
        }
        int sum = 0, count = 0;
        for (int i = 0; i < 12; ++i) {
            sum += w[i];
            count += sounds[i];
        }
        if (sum != 0)
            for (int& v : w)
                v = static_cast<int>(v * 1000.0 / sum + 0.5);
        std::vector<Candidate> result;
        if (count < 3)
            return result;
        int total = 0;
        for (int v : w)
            total += v;
        for (int root = 0; root < 12; ++root) {
            if (!sounds[root])
                continue;
            std::vector<Candidate> perRoot;
            for (const ChordType& t : chordTypes) {
                bool fits = true;
                for (int i = 0; i < 12; ++i)
                    if (((t.mask >> i) & 1) && !sounds[(root + i) % 12])
                        fits = false;
                if (!fits)
                    continue;
                const int s = count > toneCount(t.mask) ? static_cast<int>(t.weight * 0.75) : t.weight;
                // At most fifteen per root, so the limit of ten only cuts equal-or-lower tails.
                if (perRoot.size() >= 10 && s < perRoot.back().score)
                    continue;
                perRoot.push_back({s, root, t.mask});
                ranked(perRoot);
                while (perRoot.size() > 10)
                    perRoot.pop_back();
            }
            for (Candidate c : perRoot) {
                int h = 0;
                for (int i = 0; i < 12; ++i)
                    if ((c.mask >> i) & 1)
                        h += w[(c.root + i) % 12];
                c.score = static_cast<int>(c.score * std::pow(static_cast<double>(h) / total, 0.3) + 0.5);
                result.push_back(c);
            }
        }
        (void)key; // the built-in key-tone factor is 0: the key changes no score
        ranked(result);
        while (result.size() > 10)
            result.pop_back();
        return result;
    }

    int rate, channels, bits;
    std::vector<Point> points;
    std::vector<Row> rows;
    std::vector<std::complex<double>> x;
    double age;
    double tuning = 0;
    int tuningNote = -1;
    int detectedKey = -1;
    int s1 = 9360603, s2 = 3731712;
    std::array<int, 12> scores{}, counts{};
    int current = -1, previous = -1, evaluations = 0;
    int lastRoot = -1, lastMask = 0;
    int currentPoint = -1;
    double scoreCount = 0, scoreSum = 0;
};

struct FormatCase {
    int rate;
    int channels;
    int bits;
    double cents;
};

class TraceReference : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TraceReference, BlockSectionsMatchASecondReading) {
    const FormatCase c = GetParam();
    const int n = Reading::n;
    // A progression with a detuned tone (so the tuning moves) and a pause of silence.
    const std::vector<std::vector<double>> progression = {
        {60, 64, 67}, {57, 60, 64, 67}, {}, {53, 57, 60}, {55, 59, 62, 65}, {48, 52, 56}, {50, 53, 57, 60}};
    wavtest::Signal left, right;
    const double seconds = 3.0 * n / c.rate;
    for (size_t i = 0; i < progression.size(); ++i) {
        for (double note : progression[i]) {
            wavtest::addTone(left, c.rate, wavtest::midiFrequency(note, c.cents), i * seconds, seconds, 0.12,
                             wavtest::pianoShape());
            wavtest::addTone(right, c.rate, wavtest::midiFrequency(note + 12, c.cents), i * seconds, seconds,
                             0.05);
        }
        left.resize(static_cast<size_t>((i + 1) * 3 * n), 0.0);
        right.resize(left.size(), 0.0);
    }
    const std::vector<int32_t> samples =
        c.channels == 1 ? wavtest::toSamples(left, c.bits) : wavtest::toStereo(left, right, c.bits);
    const wavtest::Bytes bytes = wavtest::pcmBytes(samples, c.bits);
    const size_t blockBytes = static_cast<size_t>(c.bits * c.channels / 8 * n);
    const int blocks = static_cast<int>(bytes.size() / blockBytes);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tonalyx_trace_reference_" + std::to_string(c.rate));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path wave = folder / "progression.wav";
    ASSERT_TRUE(wavtest::writeWav(wave, samples, c.channels, c.rate, c.bits));
    const std::filesystem::path cho = folder / "progression.cho";
    {
        std::ofstream out(cho);
        out << "# progression\n[" << n << "] (C) [C] start\n[" << 3 * n << "] (Am)\n[" << 9 * n
            << "] (F)   four\n[" << 12 * n << "] (G7)\n";
    }
    std::vector<Point> points = {{n, 0, 145, "C", "C", "start"},
                                 {3 * n, 9, 137, "Am", "", ""},
                                 {9 * n, 5, 145, "F", "", "four"},
                                 {12 * n, 7, 1169, "G7", "", ""},
                                 {2147483647, -1, 0, "", "", ""}};

    const std::filesystem::path tracePath = folder / "trace.txt";
    RunOptions* parsed = nullptr;
    ASSERT_EQ(parseRunOptions({"-x", wave.string(), "-rb", "-s", "-o", tracePath.string()}, parsed), 0);
    std::unique_ptr<RunOptions> options(parsed);
    {
        SessionState session;
        AnalysisRun analysis(*options, session);
        testing::internal::CaptureStderr();
        analysis.runAndCapture();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(options->errorText, "");
        ASSERT_EQ(analysis.detector().fftLength(), n);
        // The file's data is a whole number of blocks: the scan adds one block of silence.
        ASSERT_EQ(analysis.blocksDone(), blocks + 1);
    }

    Reading reading(c.rate, c.channels, c.bits, points);
    std::string expected;
    for (int b = 0; b < blocks; ++b)
        expected += reading.block(bytes.data() + b * blockBytes, b);
    std::string written;
    {
        std::ifstream in(tracePath, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    // The parameter block comes first; the block sections follow it.
    const std::string dumpEnd = "\nParameters: END After Initialization\n";
    const size_t sectionsStart = written.find(dumpEnd);
    ASSERT_NE(sectionsStart, std::string::npos);
    written.erase(0, sectionsStart + dumpEnd.size());
    // The padding block of silence after the last block of the file is not compared.
    const size_t padding =
        written.find("\nSample " + std::to_string(static_cast<uint32_t>(blocks * n)) + ",");
    ASSERT_NE(padding, std::string::npos);
    written.erase(padding);

    // Compare section by section so that a failure names the block.
    size_t at = 0, atExpected = 0;
    for (int b = 0; b < blocks; ++b) {
        const std::string marker = "\nSample " + std::to_string(static_cast<uint32_t>((b + 1) * n)) + ",";
        const size_t end = b + 1 < blocks ? written.find(marker, at) : written.size();
        const size_t endExpected = b + 1 < blocks ? expected.find(marker, atExpected) : expected.size();
        ASSERT_EQ(written.substr(at, end - at), expected.substr(atExpected, endExpected - atExpected))
            << "block " << b;
        at = end;
        atExpected = endExpected;
    }
    EXPECT_NE(written.find("CHORD CHANGE"), std::string::npos);
    EXPECT_NE(written.find("REVISED SCORE POINT"), std::string::npos);
    if (c.cents != 0) {
        EXPECT_NE(written.find(c.cents > 0 ? "(tuning 5 cents)" : "(tuning -5 cents)"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TraceReference,
                         ::testing::Values(FormatCase{44100, 2, 16, 28}, FormatCase{48000, 1, 24, -30},
                                           FormatCase{22050, 2, 24, 0}));

} // namespace
