"""The tonalyx Python module against the command line and against itself.

Run by CTest with /usr/bin/python3 and PYTHONPATH at the built package; TONALYX_CLI names
the built tonalyx-cli, TONALYX_DEMO the demo recording, TONALYX_BUILD the build folder.
"""

import math
import os
import shutil
import subprocess
import tempfile
import unittest
import wave

import mir_eval
import numpy as np

import tonalyx

CLI = os.environ["TONALYX_CLI"]
BUILD = os.environ["TONALYX_BUILD"]
DEMO = os.environ["TONALYX_DEMO"]
RATE = 44100

# A progression the synthesised recording plays, two seconds a chord: (label, MIDI notes).
PROGRESSION = [
    ("C:maj", [48, 60, 64, 67]),
    ("A:min", [45, 57, 60, 64]),
    ("F:maj", [41, 57, 60, 65]),
    ("G:maj", [43, 55, 59, 62]),
    ("D:min", [38, 57, 62, 65]),
    ("E:maj", [40, 56, 59, 64]),
]
SECONDS_PER_CHORD = 2.0


def synthesised_signal():
    """Plucked-sounding chords (harmonics decaying), with a short silence in front."""
    t = np.arange(int(SECONDS_PER_CHORD * RATE)) / RATE
    envelope = np.exp(-1.5 * t) * np.minimum(1.0, t / 0.01)
    parts = [np.zeros(RATE // 4)]
    for _, notes in PROGRESSION:
        chord = np.zeros_like(t)
        for note in notes:
            f = 440.0 * 2 ** ((note - 69) / 12)
            for h in range(1, 5):
                chord += np.sin(2 * math.pi * f * h * t) / h**1.5
        parts.append(chord * envelope)
    signal = np.concatenate(parts)
    return 0.7 * signal / np.max(np.abs(signal))


def write_wave(path, samples, width=2):
    """samples: float frames x channels in [-1, 1], written with Python's own wave module."""
    frames = np.atleast_2d(samples.T).T
    full = 2 ** (8 * width - 1)
    ints = np.clip(np.round(frames * full), -full, full - 1).astype("<i4")
    raw = ints.reshape(-1).view(np.uint8).reshape(-1, 4)[:, :width].tobytes()
    with wave.open(path, "wb") as out:
        out.setnchannels(frames.shape[1])
        out.setsampwidth(width)
        out.setframerate(RATE)
        out.writeframes(raw)


def read_int16(path):
    with wave.open(path, "rb") as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels()), w.getframerate()


class Recordings:
    """The recordings every test case uses, made once."""

    folder = None

    @classmethod
    def make(cls):
        if cls.folder is not None:
            return
        cls.folder = tempfile.mkdtemp(prefix="tonalyx-python-test-")
        mono = synthesised_signal()
        cls.synth = os.path.join(cls.folder, "synth.wav")
        write_wave(cls.synth, mono)
        cls.synth24 = os.path.join(cls.folder, "synth stereo 24 bit.wav")
        write_wave(cls.synth24, np.stack([mono, 0.5 * mono], axis=1), width=3)
        # Another format, converted by the program as the command line converts it.
        cls.flac = os.path.join(cls.folder, "synth.flac")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", cls.synth, cls.flac], check=True, timeout=120)
        cls.reference = os.path.join(cls.folder, "synth.lab")
        with open(cls.reference, "w") as lab:
            start = 0.25
            lab.write("0.000000 0.250000 N\n")
            for label, _ in PROGRESSION:
                lab.write("%.6f %.6f %s\n" % (start, start + SECONDS_PER_CHORD, label))
                start += SECONDS_PER_CHORD


def cli_lab(path, mode, parameters=None):
    """What tonalyx-cli -x FILE -rb -n [--improved] --lab writes (a parameter file instead of
    -rb when parameters are given)."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.lab")
        args = [CLI, "-x", path]
        if parameters:
            with open(os.path.join(work, "detect.params"), "w") as params:
                for name, value in parameters.items():
                    params.write("%s %r\n" % (name, value))
            args += [work, "-rd"]
        else:
            args += ["-rb"]
        args += ["-n", "--lab", out]
        if mode == "improved":
            args.append("--improved")
        env = dict(os.environ, XDG_CONFIG_HOME=work)
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, timeout=300)
        with open(out) as lab:
            text = lab.read()
        intervals, labels = mir_eval.io.load_labeled_intervals(out)
        return text, intervals, labels


def setUpModule():
    Recordings.make()


def tearDownModule():
    if Recordings.folder:
        shutil.rmtree(Recordings.folder, ignore_errors=True)


class CommandLineAgreement(unittest.TestCase):
    """analyse() gives the command line's .lab: the same segments, the same labels."""

    def cases(self):
        return [
            ("demo", DEMO, "improved", {}),
            ("demo", DEMO, "default", {}),
            ("synth", Recordings.synth, "improved", {}),
            ("synth", Recordings.synth, "default", {}),
            ("synth 24-bit stereo", Recordings.synth24, "improved", {}),
            ("synth, parameters", Recordings.synth, "improved", {"improved_SwitchPenalty": 1.5,
                                                                 "improved_DecisionLag": 8}),
            ("synth as FLAC", Recordings.flac, "improved", {}),
            ("synth, fixed lag", Recordings.synth, "improved", {"improved_ScanFixedLag": 1}),
            ("demo, default blocks", DEMO, "default", {"detector_SamplesPerBuffer": 8192}),
        ]

    def test_chords_equal_the_command_lines_lab(self):
        for name, path, mode, parameters in self.cases():
            with self.subTest(name, mode=mode):
                text, intervals, labels = cli_lab(path, mode, parameters)
                got = tonalyx.analyse(path, mode=mode, **parameters)
                self.assertEqual(got.lab, text)
                self.assertEqual(got.provenance["conversion"] != "", path.endswith(".flac"))
                self.assertEqual(got.labels, labels)
                np.testing.assert_array_equal(got.intervals, intervals)
                self.assertEqual(got.intervals.dtype, np.float64)
                self.assertEqual(got.intervals.shape, (len(labels), 2))
                self.assertGreater(len(labels), 1)
                self.assertEqual(got.provenance["mode"], mode)

    def test_a_path_like_and_a_path_that_reads_as_an_option(self):
        import pathlib

        by_path = tonalyx.analyse(pathlib.Path(Recordings.synth))
        self.assertEqual(by_path.lab, tonalyx.analyse(Recordings.synth).lab)
        # "/name" is an option letter on the command line; here it is a file.
        with self.assertRaises(FileNotFoundError) as caught:
            tonalyx.analyse("/no-such-recording.wav")
        self.assertEqual(caught.exception.filename, "/no-such-recording.wav")
        self.assertIn("unable to locate or read wave file", str(caught.exception))

    def test_the_chords_score_with_mir_eval(self):
        ref_intervals, ref_labels = mir_eval.io.load_labeled_intervals(Recordings.reference)
        got = tonalyx.analyse(Recordings.synth)
        scores = mir_eval.chord.evaluate(ref_intervals, ref_labels, got.intervals, got.labels)
        # Clean synthesised triads: nearly every second is right.
        self.assertGreater(scores["majmin"], 0.8)


def cli_beats(path):
    """What tonalyx-cli -x FILE -rb -n --beats - writes, as times and places in the bar."""
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, XDG_CONFIG_HOME=work)
        out = subprocess.run([CLI, "-x", path, "-rb", "-n", "--beats", "-"], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env, timeout=300, text=True).stdout
    rows = [line.split("\t") for line in out.splitlines()]
    return np.array([float(t) for t, _ in rows]), np.array([int(p) for _, p in rows])


class Beats(unittest.TestCase):
    """analyse()'s beats are the command line's --beats, and mir_eval scores them."""

    def test_beats_equal_the_command_lines(self):
        for name, path in (("demo", DEMO), ("synth 24-bit stereo", Recordings.synth24),
                           ("synth as FLAC", Recordings.flac)):
            with self.subTest(name):
                times, places = cli_beats(path)
                got = tonalyx.analyse(path)
                self.assertEqual(got.beat_times.dtype, np.float64)
                # The file has six decimals.
                np.testing.assert_allclose(got.beat_times, times, rtol=0, atol=5e-7)
                np.testing.assert_array_equal(got.beats_in_bar, places)
                np.testing.assert_array_equal(got.bar_times, got.beat_times[got.beats_in_bar == 1])

    def test_beats_of_samples_and_none_when_not_asked(self):
        samples, rate = read_int16(DEMO)
        from_samples = tonalyx.analyse(samples, sample_rate=rate)
        np.testing.assert_array_equal(from_samples.beat_times, tonalyx.analyse(DEMO).beat_times)
        skipped = tonalyx.analyse(DEMO, beats=False)
        self.assertIsNone(skipped.beat_times)
        self.assertIsNone(skipped.beats_in_bar)
        self.assertIsNone(skipped.bar_times)
        self.assertEqual(skipped.lab, from_samples.lab)

    def test_mir_eval_takes_them(self):
        got = tonalyx.analyse(DEMO)
        self.assertGreater(len(got.beat_times), 4)
        # Scored against themselves, the beats are all found.
        self.assertEqual(mir_eval.beat.f_measure(got.beat_times, got.beat_times), 1.0)


class SampleInput(unittest.TestCase):
    """numpy samples analyse as the file they came from."""

    def test_samples_equal_the_file(self):
        demo, rate = read_int16(DEMO)
        synth, _ = read_int16(Recordings.synth)
        cases = [
            ("demo int16 stereo", DEMO, demo),
            ("demo float stereo", DEMO, demo / 32768.0),
            ("demo float32 stereo", DEMO, (demo / 32768.0).astype(np.float32)),
            ("synth int16 1-D", Recordings.synth, synth[:, 0]),
            ("synth float 1-D", Recordings.synth, synth[:, 0] / 32768.0),
            ("synth int16 frames x 1", Recordings.synth, synth),
            ("synth non-contiguous", Recordings.synth, np.stack([synth[:, 0]] * 2, axis=1)[:, 0]),
        ]
        for mode in ("improved", "default"):
            files = {}
            for name, path, samples in cases:
                with self.subTest(name, mode=mode):
                    if path not in files:
                        files[path] = tonalyx.analyse(path, mode=mode)
                    whole = files[path]
                    got = tonalyx.analyse(samples, sample_rate=rate, mode=mode)
                    self.assertEqual(got.lab, whole.lab)
                    np.testing.assert_array_equal(got.times, whole.times)
                    np.testing.assert_array_equal(got.keys, whole.keys)
                    np.testing.assert_array_equal(got.chroma, whole.chroma)
                    np.testing.assert_array_equal(got.tuning_cents, whole.tuning_cents)
                    self.assertEqual(got.provenance["input"], "samples")


class Columns(unittest.TestCase):
    """The key, tuning and chroma columns line up and mean what they say."""

    def test_columns(self):
        for mode, hop in (("improved", 4096), ("default", 16384)):
            with self.subTest(mode=mode):
                got = tonalyx.analyse(Recordings.synth, mode=mode)
                n = len(got.times)
                self.assertGreater(n, 10)
                self.assertEqual(got.chroma.shape, (n, 12))
                self.assertEqual(len(got.keys), n)
                self.assertEqual(len(got.key_names), n)
                self.assertEqual(len(got.tuning_cents), n)
                self.assertTrue(np.all(np.diff(got.times) > 0))
                self.assertEqual(got.provenance["hop"], hop)
                # Shares of the block's energy: at most seven pitch classes, summing to at most 1.
                self.assertTrue(np.all(got.chroma >= 0))
                self.assertTrue(np.all(got.chroma.sum(axis=1) <= 1 + 1e-9))
                self.assertTrue(np.all((got.chroma > 0).sum(axis=1) <= 7))
                self.assertTrue(all((k < 0) == (name is None) for k, name in zip(got.keys, got.key_names)))
                self.assertTrue(set(got.keys) <= set(range(-1, 12)))
                # In the two seconds of C major, C, E and G are the strongest classes.
                during = (got.times > 0.8) & (got.times < 2.0)
                strongest = set(np.argsort(got.chroma[during].mean(axis=0))[-3:])
                self.assertEqual(strongest, {0, 4, 7})
                self.assertAlmostEqual(got.tuning, 0.0, delta=5.0)

    def test_the_recording_key_is_the_command_lines(self):
        out = os.path.join(Recordings.folder, "synth.key")
        subprocess.run([CLI, "-x", Recordings.synth, "-rb", "-n", "--improved", "--key", out],
                       check=True, capture_output=True)
        with open(out) as f:
            tonic, mode = f.read().rstrip("\n").split("\t")
        improved = tonalyx.analyse(Recordings.synth)
        self.assertEqual(improved.key, tonic + " " + mode)
        # Each result names its key with its mode; the default mode has no recording key.
        self.assertTrue(all(name is None or name.endswith((" major", " minor")) for name in improved.key_names))
        self.assertIsNone(tonalyx.analyse(Recordings.synth, mode="default").key)

    def test_provenance(self):
        got = tonalyx.analyse(Recordings.synth, improved_SwitchPenalty=2.5, chordmap_PrevScoreBias=0.25)
        p = got.provenance
        self.assertEqual(p["version"], tonalyx.version)
        version = subprocess.run([CLI, "--version"], capture_output=True, text=True, check=True).stdout
        self.assertIn(tonalyx.version, version)
        self.assertEqual(p["mode"], "improved")
        self.assertEqual(p["sample_rate"], RATE)
        self.assertEqual(p["improved"]["improved_SwitchPenalty"], 2.5)
        self.assertEqual(p["parameters"]["chordmap_PrevScoreBias"], 0.25)
        self.assertIn("detect.params", p["parameter_source"])
        plain = tonalyx.analyse(Recordings.synth, mode="default").provenance
        self.assertEqual((plain["mode"], plain["parameter_source"], plain["improved"]), ("default", "built-in", {}))
        # The switch in the parameters turns the improved mode on, as it does for the program.
        self.assertEqual(tonalyx.analyse(Recordings.synth, mode="default", detector_ImprovedMode=1)
                         .provenance["mode"], "improved")


class Streaming(unittest.TestCase):
    """The stream gives the whole-file call's results in its fixed-lag form."""

    def test_stream_equals_the_fixed_lag_scan(self):
        synth, rate = read_int16(Recordings.synth)
        demo, _ = read_int16(DEMO)
        cases = [
            ("synth, small pushes", synth[:, 0], Recordings.synth, 1000, "improved", {}),
            ("synth, whole blocks", synth[:, 0], Recordings.synth, 16384, "improved", {}),
            ("synth, float, one push", synth[:, 0] / 32768.0, Recordings.synth, len(synth), "improved", {}),
            ("demo stereo, odd pushes", demo, DEMO, 100003, "improved", {"improved_DecisionLag": 2}),
            ("demo stereo, default mode", demo, DEMO, 5000, "default", {}),
            ("exactly two blocks", synth[: 2 * 16384, 0], None, 4096, "improved", {}),
        ]
        for name, samples, path, chunk, mode, parameters in cases:
            with self.subTest(name):
                lagged = dict(parameters, improved_ScanFixedLag=1) if mode == "improved" else parameters
                whole = tonalyx.analyse(path if path else samples, sample_rate=None if path else rate, mode=mode,
                                        **lagged)
                stream = tonalyx.Stream(rate, channels=1 if samples.ndim == 1 else samples.shape[1], mode=mode,
                                        **parameters)
                parts = [stream.push(samples[i:i + chunk]) for i in range(0, len(samples), chunk)]
                parts.append(stream.finish())
                joined = {key: np.concatenate([np.asarray(p[key]) for p in parts]) for key in parts[0]}
                self.assertEqual(list(joined["labels"]), whole.result_labels)
                np.testing.assert_array_equal(joined["times"], whole.times)
                np.testing.assert_array_equal(joined["keys"], whole.keys)
                np.testing.assert_array_equal(joined["chroma"], whole.chroma)
                np.testing.assert_array_equal(joined["tuning_cents"], whole.tuning_cents)
                self.assertEqual(stream.provenance["mode"], mode)

    def test_results_come_while_pushing(self):
        synth, rate = read_int16(Recordings.synth)
        stream = tonalyx.Stream(rate)
        first = stream.push(synth[: 8 * stream.block_length, 0])
        self.assertGreater(len(first["times"]), 0)
        self.assertEqual(first["chroma"].shape, (len(first["times"]), 12))


class Installed(unittest.TestCase):
    """cmake --install puts the package into Debian's site folder under the prefix."""

    def test_install_into_a_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL,
                           timeout=300)
            site = os.path.join(prefix, "lib", "python3.%d" % __import__("sys").version_info.minor, "dist-packages")
            names = os.listdir(os.path.join(site, "tonalyx"))
            self.assertIn("__init__.py", names)
            self.assertEqual(len([n for n in names if n.startswith("_tonalyx") and n.endswith(".so")]), 1)
            check = ("import tonalyx; print(tonalyx.__file__); print(tonalyx.analyse(%r).lab, end='')" %
                     Recordings.synth)
            env = dict(os.environ, PYTHONPATH=site)
            done = subprocess.run(["/usr/bin/python3", "-c", check], capture_output=True, text=True, env=env,
                                  check=True, cwd=prefix, timeout=300)
            where, lab = done.stdout.split("\n", 1)
            self.assertTrue(where.startswith(site), where)
            self.assertEqual(lab, cli_lab(Recordings.synth, "improved")[0])


class BadInput(unittest.TestCase):
    """Bad input raises ValueError or OSError with the program's text, and nothing else."""

    def test_files(self):
        folder = Recordings.folder
        truncated = os.path.join(folder, "truncated.wav")
        with open(truncated, "wb") as out:
            out.write(b"RIFF\x24\x00\x00\x00WAVEjunk")
        not_audio = os.path.join(folder, "notes.mp3")
        with open(not_audio, "w") as out:
            out.write("no sound in here\n")
        unreadable = os.path.join(folder, "locked.wav")
        shutil.copyfile(Recordings.synth, unreadable)
        os.chmod(unreadable, 0)
        cases = [
            ("missing", os.path.join(folder, "missing.wav"), FileNotFoundError, "unable to locate or read wave file"),
            ("folder", folder, IsADirectoryError, "Is a directory"),
            ("malformed", truncated, ValueError, "runs past the end of the file"),
            ("not audio", not_audio, ValueError, "unable to convert " + not_audio + " into a PCM WAV file"),
        ]
        if os.geteuid() != 0:  # root reads a file of mode 0 all the same
            cases.append(("unreadable", unreadable, PermissionError, "unable to locate or read wave file"))
        for name, path, error, text in cases:
            with self.subTest(name):
                with self.assertRaises(error) as caught:
                    tonalyx.analyse(path)
                self.assertIn(text, str(caught.exception))
                if issubclass(error, OSError):
                    self.assertEqual(caught.exception.filename, path)
                else:
                    self.assertNotIsInstance(caught.exception, OSError)

    def test_parameters_and_mode(self):
        cases = [
            ({"improved_Bogus": 1}, "unknown parameter improved_Bogus"),
            ({"improved_SwitchPenalty": -1}, "improved_SwitchPenalty of -1 must lie between 0 and 100"),
            ({"improved_HopsPerFrame": 2.5}, "improved_HopsPerFrame"),
            ({"improved_SwitchPenalty": float("nan")}, "finite"),
            ({"improved_SwitchPenalty": "high"}, "a number is needed"),
            ({"detector_SamplesPerBuffer": 1e9}, ""),
        ]
        for parameters, text in cases:
            with self.subTest(str(parameters)):
                with self.assertRaises(ValueError) as caught:
                    tonalyx.analyse(Recordings.synth, **parameters)
                self.assertIn(text, str(caught.exception))
                self.assertNotIn(tempfile.gettempdir() + "/tonalyx-python-", str(caught.exception))
        with self.assertRaisesRegex(ValueError, 'mode: "default" or "improved"'):
            tonalyx.analyse(Recordings.synth, mode="fast")

    def test_samples(self):
        ok = np.zeros(RATE, dtype=np.int16)
        cases = [
            ("no rate", ok, None, "sample_rate: needed"),
            ("zero rate", ok, 0, ""),
            ("fractional rate", ok, 44100.5, "whole number"),
            ("3-D", np.zeros((10, 2, 2), dtype=np.int16), RATE, "1-D (mono) or 2-D"),
            ("int32", np.zeros(RATE, dtype=np.int32), RATE, "int16 or floating-point"),
            ("complex", np.zeros(RATE, dtype=np.complex64), RATE, "int16 or floating-point"),
            ("text", np.array(["a", "b"]), RATE, "int16 or floating-point"),
            ("over full scale", np.full(RATE, 1.5), RATE, "must lie in [-1, 1]"),
            ("nan", np.full(RATE, np.nan), RATE, "must lie in [-1, 1]"),
            ("no channels", np.zeros((RATE, 0), dtype=np.int16), RATE, "channels"),
            ("a rate the improved design cannot work at", ok, 1, "must lie below half the decimated rate"),
        ]
        for name, samples, rate, text in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as caught:
                    tonalyx.analyse(samples, sample_rate=rate)
                self.assertIn(text, str(caught.exception))

    def test_stream(self):
        with self.assertRaisesRegex(ValueError, "Detector: invalid sample rate"):
            tonalyx.Stream(0)
        with self.assertRaisesRegex(ValueError, "Detector: invalid channel count"):
            tonalyx.Stream(RATE, channels=0)
        with self.assertRaisesRegex(ValueError, "Detector: invalid channel count"):
            tonalyx.Stream(RATE, channels=70000)
        with self.assertRaisesRegex(ValueError, "bytes a run reads at once"):
            tonalyx.Stream(RATE, channels=2000, mode="default", detector_SamplesPerBuffer=1 << 20)
        with self.assertRaisesRegex(ValueError, "improved_SwitchPenalty of -1"):
            tonalyx.Stream(RATE, improved_SwitchPenalty=-1)
        stream = tonalyx.Stream(RATE, channels=2)
        with self.assertRaisesRegex(ValueError, "1 channels given, the stream has 2"):
            stream.push(np.zeros(100, dtype=np.int16))
        stream.finish()
        with self.assertRaisesRegex(ValueError, "the stream is finished"):
            stream.push(np.zeros((100, 2), dtype=np.int16))


if __name__ == "__main__":
    unittest.main()
