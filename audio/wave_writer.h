// Writing RIFF/WAVE files, the other side of audio/wave_file: builds them byte by byte
// (any format tag, chunk order, odd sizes, extra chunks, sizes that lie, RF64/BW64,
// sparse files of many GiB) and synthesizes signals (sine tones, chords with harmonics
// and decay, silence, detune, mono/stereo/panning). Used by the demo synthesizer
// (tools/demo_song.h), the tests and the benchmarks. Header-only, no state, nothing but
// the standard library and POSIX (so it is also reachable alone: target tonalyx_wave_writer).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tonalyx::wavtest {

// ---------------------------------------------------------------- signals

// A signal is one channel of samples in full-scale units (-1..1).
using Signal = std::vector<double>;

inline constexpr double pi = 3.14159265358979323846;

// Frequency of a MIDI note (69 = A4 = 440 Hz), optionally detuned in cents.
inline double midiFrequency(double midiNote, double cents = 0.0) {
    return 440.0 * std::pow(2.0, (midiNote - 69.0 + cents / 100.0) / 12.0);
}

// How one note sounds: harmonic k (1-based) has amplitude falloff^(k-1); the whole note
// decays as exp(-decayPerSecond * t); attack and release ramps avoid clicks.
struct ToneShape {
    int harmonics = 1;
    double harmonicFalloff = 0.5;
    double decayPerSecond = 0.0;
    double attackSeconds = 0.005;
    double releaseSeconds = 0.005;
};

// A piano-like shape: a few harmonics and a moderate decay.
inline ToneShape pianoShape() {
    return ToneShape{5, 0.55, 1.2, 0.004, 0.03};
}

inline Signal silence(int rate, double seconds) {
    return Signal(static_cast<size_t>(std::max(0.0, seconds * rate + 0.5)), 0.0);
}

// Adds a tone of `frequency` Hz at `amplitude` (peak of the fundamental) into s, starting
// at `start` seconds for `duration` seconds; s grows when needed.
inline void addTone(Signal& s, int rate, double frequency, double start, double duration, double amplitude,
                    const ToneShape& shape = {}) {
    const size_t first = static_cast<size_t>(std::max(0.0, start * rate + 0.5));
    const size_t count = static_cast<size_t>(std::max(0.0, duration * rate + 0.5));
    if (s.size() < first + count)
        s.resize(first + count, 0.0);
    const double nyquist = rate / 2.0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        double envelope = std::exp(-shape.decayPerSecond * t);
        if (shape.attackSeconds > 0 && t < shape.attackSeconds)
            envelope *= t / shape.attackSeconds;
        const double left = duration - t;
        if (shape.releaseSeconds > 0 && left < shape.releaseSeconds)
            envelope *= std::max(0.0, left / shape.releaseSeconds);
        double value = 0.0;
        double partial = 1.0;
        for (int k = 1; k <= std::max(1, shape.harmonics); ++k) {
            if (frequency * k >= nyquist)
                break;
            value += partial * std::sin(2.0 * pi * frequency * k * t);
            partial *= shape.harmonicFalloff;
        }
        s[first + i] += amplitude * envelope * value;
    }
}

inline Signal sine(int rate, double frequency, double seconds, double amplitude = 0.5) {
    Signal s = silence(rate, seconds);
    addTone(s, rate, frequency, 0.0, seconds, amplitude, ToneShape{1, 0.0, 0.0, 0.0, 0.0});
    return s;
}

// Adds every MIDI note of a chord, each at `amplitude`, detuned by `cents`.
inline void addChord(Signal& s, int rate, const std::vector<double>& midiNotes, double start, double duration,
                     double amplitude, const ToneShape& shape = pianoShape(), double cents = 0.0) {
    for (double note : midiNotes)
        addTone(s, rate, midiFrequency(note, cents), start, duration, amplitude, shape);
}

// Same with frequencies in Hz instead of MIDI notes.
inline void addChordHz(Signal& s, int rate, const std::vector<double>& frequencies, double start,
                       double duration, double amplitude, const ToneShape& shape = pianoShape()) {
    for (double f : frequencies)
        addTone(s, rate, f, start, duration, amplitude, shape);
}

inline Signal chord(int rate, const std::vector<double>& midiNotes, double seconds, double amplitude = 0.2,
                    const ToneShape& shape = pianoShape(), double cents = 0.0) {
    Signal s = silence(rate, seconds);
    addChord(s, rate, midiNotes, 0.0, seconds, amplitude, shape, cents);
    return s;
}

// Appends b to a (to string sections together).
inline void append(Signal& a, const Signal& b) {
    a.insert(a.end(), b.begin(), b.end());
}

// Largest positive sample value of a bit depth (8 bits: signed view, stored +128).
inline int32_t fullScale(int bits) {
    return bits >= 32 ? 2147483647 : (int32_t{1} << (bits - 1)) - 1;
}

inline int32_t quantize(double value, int bits) {
    const double scale = fullScale(bits);
    double v = std::clamp(value, -1.0, 1.0) * scale;
    v = v < 0 ? v - 0.5 : v + 0.5;
    return static_cast<int32_t>(std::clamp(v, -scale - 1.0, scale));
}

// Mono samples as integers of the given bit depth.
inline std::vector<int32_t> toSamples(const Signal& s, int bits) {
    std::vector<int32_t> out;
    out.reserve(s.size());
    for (double v : s)
        out.push_back(quantize(v, bits));
    return out;
}

// Interleaved stereo from two channels (the shorter one is padded with silence).
inline std::vector<int32_t> toStereo(const Signal& left, const Signal& right, int bits) {
    const size_t n = std::max(left.size(), right.size());
    std::vector<int32_t> out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(quantize(i < left.size() ? left[i] : 0.0, bits));
        out.push_back(quantize(i < right.size() ? right[i] : 0.0, bits));
    }
    return out;
}

// Interleaved stereo of one signal panned: -1 all left, 0 centre (both full), +1 all right.
inline std::vector<int32_t> toPanned(const Signal& s, int bits, double pan) {
    const double l = std::min(1.0, 1.0 - pan), r = std::min(1.0, 1.0 + pan);
    std::vector<int32_t> out;
    out.reserve(2 * s.size());
    for (double v : s) {
        out.push_back(quantize(v * l, bits));
        out.push_back(quantize(v * r, bits));
    }
    return out;
}

// ---------------------------------------------------------------- bytes

using Bytes = std::vector<uint8_t>;

inline void putLE(Bytes& b, uint64_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i)
        b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Sample bytes as stored in a PCM data chunk: 8-bit unsigned (offset 128), else signed LE.
inline Bytes pcmBytes(const std::vector<int32_t>& samples, int bits) {
    Bytes b;
    b.reserve(samples.size() * static_cast<size_t>(bits / 8));
    for (int32_t v : samples) {
        if (bits == 8)
            b.push_back(static_cast<uint8_t>(v + 128));
        else
            putLE(b, static_cast<uint32_t>(v), bits / 8);
    }
    return b;
}

// 32-bit IEEE float sample bytes (format tag 3), little-endian.
inline Bytes floatBytes(const Signal& samples) {
    Bytes b;
    b.reserve(samples.size() * 4);
    for (double v : samples) {
        const float f = static_cast<float>(v);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        putLE(b, bits, 4);
    }
    return b;
}

// One chunk: identifier (4 characters), body, and optionally a declared size that differs
// from the body (to build lying files). A pad byte follows an odd body unless pad is false.
struct Chunk {
    std::string id;
    Bytes body;
    std::optional<uint32_t> declaredSize;
    bool pad = true;
};

inline void putId(Bytes& b, const std::string& id) {
    for (size_t i = 0; i < 4; ++i)
        b.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
}

// The "fmt " chunk. The extra-size field and extra bytes are written when the tag is not
// PCM, when extra bytes are given or when extraSize is set (extraSize may also lie).
inline Chunk fmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& extra = {},
                      std::optional<uint16_t> extraSize = std::nullopt) {
    Chunk c{"fmt ", {}, std::nullopt, true};
    const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    putLE(c.body, tag, 2);
    putLE(c.body, channels, 2);
    putLE(c.body, rate, 4);
    putLE(c.body, uint64_t{rate} * align, 4);
    putLE(c.body, align, 2);
    putLE(c.body, bits, 2);
    if (tag != 1 || !extra.empty() || extraSize) {
        putLE(c.body, extraSize ? *extraSize : extra.size(), 2);
        c.body.insert(c.body.end(), extra.begin(), extra.end());
    }
    return c;
}

inline Chunk dataChunk(Bytes body) {
    return Chunk{"data", std::move(body), std::nullopt, true};
}

inline void putChunk(Bytes& b, const Chunk& c) {
    putId(b, c.id);
    putLE(b, c.declaredSize ? *c.declaredSize : static_cast<uint32_t>(c.body.size()), 4);
    b.insert(b.end(), c.body.begin(), c.body.end());
    if (c.pad && (c.body.size() & 1))
        b.push_back(0);
}

// A whole RIFF file with the chunks in the given order. The RIFF size is the true one
// unless riffSize is given.
inline Bytes riffFile(const std::vector<Chunk>& chunks, const std::string& formType = "WAVE",
                      std::optional<uint32_t> riffSize = std::nullopt, const std::string& riffId = "RIFF") {
    Bytes inner;
    putId(inner, formType);
    for (const Chunk& c : chunks)
        putChunk(inner, c);
    Bytes b;
    putId(b, riffId);
    putLE(b, riffSize ? *riffSize : static_cast<uint32_t>(inner.size()), 4);
    b.insert(b.end(), inner.begin(), inner.end());
    return b;
}

inline bool writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A plain PCM file: "fmt " then "data" (samples interleaved, `bits` 8/16/24/32).
inline Bytes pcmWave(const std::vector<int32_t>& samples, uint16_t channels, uint32_t rate, uint16_t bits) {
    return riffFile({fmtChunk(1, channels, rate, bits), dataChunk(pcmBytes(samples, bits))});
}

inline bool writeWav(const std::filesystem::path& path, const std::vector<int32_t>& samples,
                     uint16_t channels, uint32_t rate, uint16_t bits) {
    return writeBytes(path, pcmWave(samples, channels, rate, bits));
}

// ---------------------------------------------------------------- RF64 / BW64 and large files

// The "ds64" chunk of an RF64/BW64 file: the 64-bit RIFF and data sizes, the sample count
// and a table of further 64-bit chunk sizes (tableLength, when set, may lie about it).
struct Ds64 {
    uint64_t riffSize = 0;
    uint64_t dataSize = 0;
    uint64_t sampleCount = 0;
    std::vector<std::pair<std::string, uint64_t>> table;
    std::optional<uint32_t> tableLength;
};

inline Chunk ds64Chunk(const Ds64& d) {
    Chunk c{"ds64", {}, std::nullopt, true};
    putLE(c.body, d.riffSize, 8);
    putLE(c.body, d.dataSize, 8);
    putLE(c.body, d.sampleCount, 8);
    putLE(c.body, d.tableLength ? *d.tableLength : d.table.size(), 4);
    for (const auto& [id, size] : d.table) {
        putId(c.body, id);
        putLE(c.body, size, 8);
    }
    return c;
}

// A data chunk whose 32-bit size says "see ds64".
inline Chunk rf64DataChunk(Bytes body) {
    return Chunk{"data", std::move(body), 0xFFFFFFFFu, true};
}

// An RF64 (or BW64) file: "ds64" first, then the chunks. Without ds64 the true sizes are
// written: the RIFF size from the chunks, the data size of the first "data" chunk.
inline Bytes rf64File(const std::vector<Chunk>& chunks, std::optional<Ds64> ds64 = std::nullopt,
                      const std::string& formId = "RF64", uint32_t riffSize = 0xFFFFFFFFu,
                      uint64_t sampleCount = 0) {
    if (!ds64) {
        ds64 = Ds64{};
        Bytes inner;
        for (const Chunk& c : chunks)
            putChunk(inner, c);
        ds64->riffSize = 4 + 8 + 28 + inner.size();
        const auto data =
            std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.id == "data"; });
        ds64->dataSize = data == chunks.end() ? 0 : data->body.size();
        ds64->sampleCount = sampleCount;
    }
    std::vector<Chunk> all{ds64Chunk(*ds64)};
    all.insert(all.end(), chunks.begin(), chunks.end());
    return riffFile(all, "WAVE", riffSize, formId);
}

// A file of `size` bytes holding each piece at its offset and zeros elsewhere. The zeros
// are a hole (ftruncate), so a file of many GiB takes no disk.
inline bool writeSparse(const std::filesystem::path& path, uint64_t size,
                        const std::vector<std::pair<uint64_t, Bytes>>& pieces) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    for (const auto& [offset, bytes] : pieces)
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

} // namespace tonalyx::wavtest
