// Test helper: a second, self-contained reading of the block analysis, written from
// the rules alone and arranged differently from the engine (std::complex and a
// textbook FFT, per-row bounds instead of a cursor, std::stable_sort, pitch-class sets,
// 64-bit generator arithmetic). Tests run it beside the engine, block by block, and
// compare. Header-only, no engine header, no state beyond the objects made from it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace reference {

// ---------------------------------------------------------------- vocabulary

inline const char* const sharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
inline const char* const flatNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// Weight of a pitch class by its interval above the tonic.
inline constexpr int keyProfile[12] = {2, -3, 1, -2, 2, 1, -3, 2, 1, 1, -3, 1};

// Intervals of a key's scale: the major scale and the raised seventh of its relative minor.
inline constexpr int scaleIntervals[8] = {0, 2, 4, 5, 7, 8, 9, 11};

struct ChordType {
    int mask;
    int weight;
    const char* suffix;
};

// The fifteen chord types in ascending mask order.
inline constexpr ChordType chordTypes[15] = {
    {137, 85, "m"},   {145, 85, ""},      {273, 70, "+"},    {521, 60, "m6"},  {529, 80, "6"},
    {585, 65, "dim"}, {1097, 35, "m7b5"}, {1105, 35, "7b5"}, {1161, 80, "m7"}, {1165, 50, "m9"},
    {1169, 80, "7"},  {1173, 65, "9"},    {1297, 79, "7#5"}, {2193, 80, "M7"}, {2197, 50, "M9"},
};

// Flat names for every key but C, D, E, F#, G, A and B.
inline bool flatKey(int key) {
    return !(key == 0 || key == 2 || key == 4 || key == 6 || key == 7 || key == 9 || key == 11);
}

inline bool inScale(int key, int pitchClass) {
    for (int i : scaleIntervals)
        if ((key + i) % 12 == pitchClass)
            return true;
    return false;
}

inline int toneCount(int mask) {
    int n = 0;
    for (int i = 0; i < 12; ++i)
        n += (mask >> i) & 1;
    return n;
}

// Root name and suffix; "?chord?" for a mask that is no chord type.
inline std::string chordText(int root, int mask, bool flats) {
    // Index and table are taken apart on purpose: GCC 12 with UBSan miscompiles the folded form.
    const int index = (root % 12 + 12) % 12;
    const char* const* names = flats ? flatNames : sharpNames;
    for (const ChordType& t : chordTypes)
        if (t.mask == mask)
            return std::string(names[index]) + t.suffix;
    return "?chord?";
}

// ---------------------------------------------------------------- parameters

// The parameter values the reading uses; the defaults are the built-in values at 44100 Hz.
struct Settings {
    double ageFactor = 0.6;
    double bassBiasExp = 1.0;
    double noteKeyBias = 0.266667;
    double historyReward = 0;
    double relatedBoost = 0.1;
    double detectThreshold = 0;
    double historyWeight = 0.666667;
    double toneBoost = 0.3;
    double toneLoss = 0.75;
    double keyTonesFactor = 0;
    double minimumToneWeight = 0;
    double centTuning = 0; // the preset tuning; any other value than 0 stops the tracking
    bool karaoke = false;  // stereo folds to L - R/2 instead of L + R
    bool useKey = true;    // chords are scored in the detected key

    // The values given per 44100 Hz (age factor, history reward), divided by rate / 44100.
    Settings rescaled(int rate) const {
        Settings s = *this;
        if (rate != 44100) {
            s.ageFactor = ageFactor / (rate / 44100.0);
            s.historyReward = historyReward / (rate / 44100.0);
        }
        return s;
    }
};

inline int trunc32(double v) {
    return static_cast<int>(v);
}

// ---------------------------------------------------------------- note table

struct Row {
    int note = 0;
    int octave = 0;
    int pitchClass = 0;
    double frequency = 0;
    double registerWeight = 0;
    double history = 0;
    double current = 0;
    std::string name;
};

// A0 .. A6: frequencies a running product of the semitone ratio from 27.5 Hz, register
// weights a raised cosine over the rows, names "flat/sharp" where the two differ.
inline std::vector<Row> noteTable() {
    std::vector<Row> rows;
    double f = 27.5;
    int octave = 0, pc = 9;
    for (int k = 0; k < 73; ++k) {
        Row r;
        r.note = 21 + k;
        r.octave = octave;
        r.pitchClass = pc;
        r.frequency = f;
        r.registerWeight = (1 - std::cos(k * 6.283185307179586 * 1.15 / 100)) * 0.5;
        r.name = flatNames[pc];
        if (std::string(flatNames[pc]) != sharpNames[pc])
            r.name += std::string("/") + sharpNames[pc];
        rows.push_back(r);
        f *= std::pow(2, 0.08333333333333333);
        if (++pc > 11) {
            pc = 0;
            ++octave;
        }
    }
    return rows;
}

// ---------------------------------------------------------------- PCM and transform

// Sample `index` of little-endian PCM of 16 or 24 bits.
inline int sampleAt(const uint8_t* bytes, int bits, size_t index) {
    const int width = bits / 8;
    const uint8_t* p = bytes + index * static_cast<size_t>(width);
    if (width == 2)
        return static_cast<int16_t>(p[0] | (p[1] << 8));
    const int v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v & 0x800000) ? v - 0x1000000 : v;
}

// The n frames of a block folded to one value each (mono as it is, else the first two
// channels, L + R or for karaoke L - R/2 truncated), times the Hann window whose last
// element is 0.
inline std::vector<std::complex<double>> windowedBlock(const uint8_t* bytes, int n, int channels, int bits,
                                                       bool karaoke) {
    std::vector<std::complex<double>> x(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const size_t i = static_cast<size_t>(k) * channels;
        int v = sampleAt(bytes, bits, i);
        if (channels > 1)
            v = karaoke ? v - sampleAt(bytes, bits, i + 1) / 2 : v + sampleAt(bytes, bits, i + 1);
        const double window = k == n - 1 ? 0.0 : (1 - std::cos(2 * M_PI * k / n)) * 0.5;
        x[k] = {v * window, 0.0};
    }
    return x;
}

// Textbook radix-2 FFT in place: bit-reversal permutation, then butterflies with the
// twiddle factors taken from std::polar.
inline void transform(std::vector<std::complex<double>>& x) {
    const int n = static_cast<int>(x.size());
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

// ---------------------------------------------------------------- note energies

// The tuning tracker between blocks.
struct Tuning {
    double offset = 0;  // semitones the row bounds are shifted by
    int note = -1;      // row whose centroid this block measures
    double step = 0.05; // offset change per correction
    double threshold = 0.005;
    int interval = 10; // every how many blocks the strongest row is tracked
    bool automatic = true;
};

// Bounds of row i: its own and the next row's frequency, shifted by the offset's share
// of the gap; the top row uses the bounds of the row below it.
inline std::pair<double, double> rowBounds(const std::vector<Row>& rows, size_t i, double offset) {
    const size_t base = i + 1 < rows.size() ? i : i - 1;
    double lo = rows[base].frequency;
    double hi = rows[base + 1].frequency;
    if (offset != 0) {
        const double d = (hi - lo) * offset;
        lo += d;
        hi += d;
    }
    return {lo, hi};
}

// One block of note energies: every row's energy ages by `age`; each bin from the lowest
// to the highest row frequency is given the lowest row at or above the previous bin's row
// that it lies nearer to than to the row above; the finished rows are those below the
// final row, and the first of them with the largest energy is the strongest. bins: the
// spectrum as (re, im) pairs, at least `half` of them.
inline void noteEnergies(std::vector<Row>& rows, const double* bins, int half, double binWidth, double age,
                         int blockCount, Tuning& tuning) {
    for (Row& row : rows) {
        row.history = (row.history + row.current) * age;
        row.current = 0.0;
    }
    size_t row = 0;
    bool anyBin = false;
    bool passedTop = false;
    double magnitudes = 0;
    double weighted = 0;
    double f = 0;
    for (int b = 0; b < half && f < rows.back().frequency; ++b, f += binWidth) {
        if (f < rows.front().frequency)
            continue;
        anyBin = true;
        while (row < rows.size()) {
            const auto [lo, hi] = rowBounds(rows, row, tuning.offset);
            if (std::fabs(hi - f) > std::fabs(f - lo))
                break;
            ++row;
        }
        if (row == rows.size()) {
            passedTop = true;
            break;
        }
        const double re = bins[2 * b];
        const double im = bins[2 * b + 1];
        const double m = std::sqrt(re * re + im * im);
        rows[row].current += m;
        if (static_cast<int>(row) == tuning.note) {
            magnitudes += m;
            weighted += m * f;
        }
    }
    const size_t finished = passedTop ? rows.size() : row;

    const bool reached = anyBin && tuning.note >= 0 && static_cast<size_t>(tuning.note) <= finished &&
                         static_cast<size_t>(tuning.note) < rows.size();
    if (reached) {
        const double e = rowBounds(rows, static_cast<size_t>(tuning.note), tuning.offset).first;
        if (e > 0 && magnitudes > 0) {
            const double centroid = weighted / magnitudes;
            if (std::fabs(e - centroid) / e >= tuning.threshold) {
                tuning.offset += centroid > e ? tuning.step : -tuning.step;
                if (std::fabs(tuning.offset) < 1e-6)
                    tuning.offset = 0;
            }
        }
    }

    int strongest = -1;
    double largest = 0;
    for (size_t i = 0; i < finished; ++i)
        if (rows[i].current > largest) {
            largest = rows[i].current;
            strongest = static_cast<int>(i);
        }
    tuning.note =
        tuning.automatic && tuning.interval > 0 && blockCount % tuning.interval == 0 ? strongest : -1;
}

// ---------------------------------------------------------------- note list

struct Entry {
    double energy;    // share of the block's pitch-class energy
    double frequency; // of the row
    int row;          // row of the pitch class in the octave from middle C
    int weight;       // share among the kept entries, in thousandths
};

// Twelve pitch-class shares (register weight ^ bass exponent, out-of-scale classes of the
// key lowered by the key bias), strongest seven first, equal shares in pitch-class order.
inline std::vector<Entry> noteList(const std::vector<Row>& rows, int key, const Settings& s) {
    double e[12] = {};
    for (const Row& row : rows) {
        double v = std::pow(row.registerWeight, s.bassBiasExp) * (row.current + row.history);
        if (key != -1 && !inScale(key, row.pitchClass))
            v = v - v * s.noteKeyBias;
        if (v > 0)
            e[row.pitchClass] += v;
    }
    double total = 0;
    for (double v : e)
        total += v;
    if (total != 0)
        for (double& v : e)
            v /= total;
    std::vector<Entry> list;
    const int r = 60 - rows[0].note;
    for (int i = 0; i < 12; ++i)
        list.push_back({e[i], rows[r + i].frequency, r + i, 0});
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry& a, const Entry& b) { return a.energy > b.energy; });
    list.resize(7);
    double kept = 0;
    for (const Entry& x : list)
        kept += x.energy;
    for (Entry& x : list)
        x.weight = kept == 0 ? 0 : trunc32(x.energy / kept * 1000 + 0.5);
    return list;
}

// ---------------------------------------------------------------- key

// The key decision between blocks.
class KeyReading {
public:
    // period: the sample rate (0 evaluates every block).
    explicit KeyReading(int period) : period(period) {}

    // L'Ecuyer's generator in plain 64-bit arithmetic.
    double draw() {
        s1 = static_cast<int32_t>((40014LL * s1) % 2147483563LL);
        s2 = static_cast<int32_t>((40692LL * s2) % 2147483399LL);
        int64_t z = static_cast<int64_t>(s1) - s2;
        if (z < 0)
            z += 2147483563LL;
        return static_cast<double>(z) / 2147483564.0;
    }

    int detect(uint32_t sample, const std::vector<Entry>& notes, const std::vector<Row>& rows,
               const Settings& s) {
        if (period != 0) {
            const double p = std::exp(-std::sqrt(sample / (period * 100.0)));
            if (!(p > draw()))
                return current >= 0 && scoreList[current] > trunc32(s.detectThreshold) ? current : -1;
        }
        ++evaluations;
        previous = current;
        current = -1;
        int best = INT32_MIN;
        for (int k = 0; k < 12; ++k) {
            int sum = 0;
            for (const Entry& x : notes)
                sum += keyProfile[(rows[x.row].pitchClass - k + 12) % 12] * x.weight;
            sum += trunc32(scoreList[k] * s.historyReward);
            scoreList[k] = sum;
            if (sum > best) {
                best = sum;
                current = k;
            }
        }
        if (previous != -1 && previous != current &&
            (std::abs(current - previous) == 5 || std::abs(current - previous) == 7)) {
            scoreList[previous] += trunc32(scoreList[current] * s.relatedBoost);
            if (scoreList[previous] >= scoreList[current])
                current = previous;
        }
        counts[current] += 1;
        if (evaluations > 10 && current != previous && previous >= 0) {
            auto share = [&](int x) {
                return std::pow(std::max(1, counts[x] * 100 / evaluations) / 100.0, s.historyWeight);
            };
            if (share(previous) * scoreList[previous] >= share(current) * scoreList[current])
                current = previous;
        }
        return current;
    }

    const std::array<int, 12>& scores() const { return scoreList; }

private:
    int period;
    std::array<int, 12> scoreList{};
    int current = -1;
    int previous = -1;
    int evaluations = 0;
    std::array<int, 12> counts{};
    int32_t s1 = 9360603;
    int32_t s2 = 3731712;
};

// ---------------------------------------------------------------- chords

struct Candidate {
    int score;
    int root;
    int mask;
};

inline void rank(std::vector<Candidate>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
}

// Into a list of at most ten, ranked; a chord already there keeps the higher score.
inline void add(std::vector<Candidate>& list, const Candidate& c) {
    for (Candidate& x : list)
        if (x.root == c.root && x.mask == c.mask) {
            if (x.score < c.score) {
                x.score = c.score;
                rank(list);
            }
            return;
        }
    if (list.size() >= 10 && c.score < list.back().score)
        return;
    list.push_back(c);
    rank(list);
    while (list.size() > 10) {
        rank(list);
        list.pop_back();
    }
}

// The best ten chords of a note list; key -1 scores without a key.
inline std::vector<Candidate> chordList(const std::vector<Entry>& notes, const std::vector<Row>& rows,
                                        int key, const Settings& s) {
    std::vector<Candidate> result;
    int w[12] = {};
    bool sounds[12] = {};
    const int threshold = trunc32(s.minimumToneWeight);
    for (const Entry& x : notes) {
        if (x.energy == 0)
            continue;
        const int p = rows[x.row].pitchClass;
        if (x.weight >= threshold) {
            w[p] += x.weight;
            if (x.weight > 0)
                sounds[p] = true;
        }
    }
    int sum = 0;
    int soundingCount = 0;
    for (int i = 0; i < 12; ++i) {
        sum += w[i];
        soundingCount += sounds[i];
    }
    if (sum != 0)
        for (int& v : w)
            v = trunc32(v * 1000.0 / sum + 0.5);
    if (soundingCount < 3)
        return result;
    int total = 0;
    for (int v : w)
        total += v;
    for (int root = 0; root < 12; ++root) {
        if (!sounds[root])
            continue;
        std::vector<Candidate> perRoot;
        for (const ChordType& type : chordTypes) {
            bool fits = true;
            for (int i = 0; i < 12; ++i)
                if (((type.mask >> i) & 1) && !sounds[(root + i) % 12])
                    fits = false;
            if (!fits)
                continue;
            int score = type.weight;
            if (soundingCount > toneCount(type.mask))
                score = trunc32(score * s.toneLoss);
            add(perRoot, {score, root, type.mask});
        }
        for (Candidate c : perRoot) {
            if (key != -1) {
                int outside = 0;
                for (int i = 0; i < 12; ++i)
                    if (((c.mask >> i) & 1) && !inScale(key, (c.root + i) % 12))
                        ++outside;
                const int m = outside > 0 ? -outside : toneCount(c.mask);
                if (m != 0)
                    c.score = trunc32(c.score * ((m * s.keyTonesFactor + 100.0) / 100.0));
            }
            int h = 0;
            for (int i = 0; i < 12; ++i)
                if ((c.mask >> i) & 1)
                    h += w[(c.root + i) % 12];
            c.score = trunc32(c.score * std::pow(static_cast<double>(h) / total, s.toneBoost) + 0.5);
            result.push_back(c);
        }
    }
    rank(result);
    while (result.size() > 10) {
        rank(result);
        result.pop_back();
    }
    rank(result);
    return result;
}

// ---------------------------------------------------------------- whole blocks

// What the reading gives for one block.
struct Block {
    double tuning = 0; // offset after the block's note energies, semitones
    std::vector<Entry> notes;
    int key = -1;
    std::array<int, 12> keyScores{};
    std::vector<Candidate> chords;
};

// A run of blocks of n frames: fold and window, transform, note energies with tuning,
// note list in the previous block's key, key, chords.
class BlockReading {
public:
    BlockReading(int rate, int channels, int bits, int n, const Settings& settings)
        : rate(rate), channels(channels), bits(bits), n(n), settings(settings), table(noteTable()),
          keys(rate) {
        tuning.offset = settings.centTuning / 100;
        tuning.automatic = settings.centTuning == 0;
    }

    // Block `number` of the run, starting at sample number x n.
    Block block(const uint8_t* bytes, int number) {
        x = windowedBlock(bytes, n, channels, bits, settings.karaoke);
        transform(x);
        noteEnergies(table, reinterpret_cast<const double*>(x.data()), n / 2, static_cast<double>(rate) / n,
                     settings.ageFactor, number, tuning);
        Block out;
        out.tuning = tuning.offset;
        out.notes = noteList(table, previousKey, settings);
        out.key =
            keys.detect(static_cast<uint32_t>(number) * static_cast<uint32_t>(n), out.notes, table, settings);
        out.keyScores = keys.scores();
        previousKey = out.key;
        out.chords = chordList(out.notes, table, settings.useKey ? out.key : -1, settings);
        return out;
    }

    const std::vector<Row>& rows() const { return table; }
    // The last block's spectrum.
    const std::vector<std::complex<double>>& spectrum() const { return x; }

private:
    int rate, channels, bits, n;
    Settings settings;
    std::vector<Row> table;
    std::vector<std::complex<double>> x;
    Tuning tuning;
    KeyReading keys;
    int previousKey = -1;
};

} // namespace reference
