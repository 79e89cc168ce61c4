"""Tonalyx from Python: the chords, key, tuning and pitch-class shares of a recording.

    import tonalyx
    a = tonalyx.analyse("song.wav")                 # or (samples, sample_rate=44100)
    a.intervals, a.labels                           # mir_eval's (N x 2 seconds, Harte labels)
    a.key_times, a.key_names                        # the key track
    a.chroma_times, a.chroma                        # frames x 12, C first
    a.tuning_cents, a.provenance
    a.beat_times, a.beats_in_bar, a.bar_times     # the beats and bars (beats=False: None)

The chords are the segments `tonalyx-cli -x FILE -rb -n [--improved] --lab` writes, read
back from the same text. Bad input raises ValueError with the program's text; a file that
cannot be read raises OSError naming it.
"""

import errno
import os
import tempfile

import numpy as np

from . import _tonalyx

__all__ = ["Analysis", "Stream", "analyse", "version"]

version = _tonalyx.version


def _named_parameters(parameters):
    named = []
    for name, value in parameters.items():
        if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
            raise ValueError("parameter %s: a number is needed, not %r" % (name, value))
        named.append((name, float(value)))
    return named


class Analysis:
    """What analyse() returns.

    intervals     float ndarray N x 2, start and end of each chord segment in seconds
    labels        list of N Harte labels ("C:maj", "A:min7", "N" for no chord)
    lab           the .lab text those segments were read from
    times         float ndarray, time of every result (a block in the default mode, a hop
                  in the improved mode), seconds
    key_times     = times; keys: int ndarray of DetectionResult's key, 0..11 (a major key
                  and its relative minor; -1 for none); key_names: the key of each result,
                  in the improved mode with its mode ("A minor"), in the default mode as
                  the pair it names ("C/Am"); None for none
    key           the improved mode's key of the whole recording ("A minor"; None in the
                  default mode or when no key sounded)
    tuning_cents  float ndarray, the tuning in force at each result; tuning: the last one
    chroma        float ndarray frames x 12 (C, C#, ..., B): the note list's shares of the
                  block's pitch-class energy; the seven strongest pitch classes are kept,
                  the other five are 0 (in the improved mode the list is made from its
                  treble chroma)
    chroma_times  = times
    provenance    dict: program, version, input, sample_rate, block_length, hop, mode,
                  parameter_source, parameters (the values gathered by the load),
                  improved (the improved mode's values in force), conversion (how a
                  file of another format was converted; "" for a WAV file)
    beat_times    float ndarray, the recording's beats in seconds (mir_eval's beat input),
                  as `tonalyx-cli --beats` writes them; None when analyse() was called
                  with beats=False
    beats_in_bar  int ndarray, each beat's place in its bar, 1 the bar's first; None as above
    bar_times     float ndarray, the beats that begin a bar; None as above
    """

    def __init__(self, native):
        results = native["results"]
        self.intervals = native["intervals"]
        self.labels = list(native["chord_labels"])
        self.lab = native["lab"]
        self.times = results["times"]
        self.key_times = self.times
        self.keys = results["keys"]
        self.key_names = results["key_names"]
        self.key = native["recording_key"]
        self.tuning_cents = results["tuning_cents"]
        self.tuning = float(self.tuning_cents[-1]) if len(self.tuning_cents) else 0.0
        self.chroma = results["chroma"]
        self.chroma_times = self.times
        self.result_labels = results["labels"]
        self.provenance = native["provenance"]
        self.beat_times = native.get("beat_times")
        self.beats_in_bar = native.get("beats_in_bar")
        self.bar_times = None if self.beat_times is None else self.beat_times[self.beats_in_bar == 1]

    def __repr__(self):
        return "<tonalyx.Analysis %s mode, %d chord segments, %d results>" % (
            self.provenance["mode"], len(self.labels), len(self.times))


def _file_failure(path, text):
    """OSError for a recording that cannot be read at all, the program's text with it."""
    if not os.path.exists(path):
        return OSError(errno.ENOENT, text, path)
    if os.path.isdir(path):
        return OSError(errno.EISDIR, text, path)
    if not os.access(path, os.R_OK):
        return OSError(errno.EACCES, text, path)
    return None


def analyse(path_or_samples, sample_rate=None, mode="improved", beats=True, **parameters):
    """Analyses a recording and returns an Analysis.

    path_or_samples: a path (str or os.PathLike) of a 16- or 24-bit PCM WAV file (another
    format is converted with ffmpeg first, as the command line converts it), or a
    numpy array (1-D mono or frames x channels; int16, or float in [-1, 1]) with its
    sample_rate. mode: "improved" (as --improved) or "default". beats: track the beats and
    bars too (beat_times, beats_in_bar, bar_times; False skips that pass, which costs more
    than the improved scan itself). parameters: values of the parameter file
    (improved_SwitchPenalty=2.5, detector_SamplesPerBuffer=8192, ...).
    """
    named = _named_parameters(parameters)
    if isinstance(path_or_samples, (str, bytes, os.PathLike)):
        if sample_rate is not None:
            raise ValueError("sample_rate: a file names its own rate; give it with samples only")
        path = os.fsdecode(os.fspath(path_or_samples))
        try:
            return Analysis(_tonalyx.analyse_file(path, mode, named, path, bool(beats)))
        except ValueError as failure:
            unreadable = _file_failure(path, str(failure))
            if unreadable is not None:
                raise unreadable from None
            raise
    samples = np.asarray(path_or_samples)
    if sample_rate is None:
        raise ValueError("sample_rate: needed with samples")
    if isinstance(sample_rate, bool) or int(sample_rate) != sample_rate:
        raise ValueError("sample_rate: a whole number of frames per second is needed, not %r" % (sample_rate,))
    with tempfile.TemporaryDirectory(prefix="tonalyx-samples-") as folder:
        wave = os.path.join(folder, "samples.wav")
        _tonalyx.write_samples(samples, int(sample_rate), wave)
        return Analysis(_tonalyx.analyse_file(wave, mode, named, "samples", bool(beats)))


class Stream:
    """Live analysis: push samples as they come, take the results ready so far.

        s = tonalyx.Stream(44100, channels=2)
        for chunk in chunks:                 # int16 or float in [-1, 1], frames x channels
            ready = s.push(chunk)            # dict of numpy columns, see below
        rest = s.finish()

    Each push and finish returns a dict of the results completed by it: times (seconds),
    labels (the detected chord's Harte label), keys, key_names, tuning_cents, chroma
    (n x 12), as the Analysis columns. The samples are cut into the analyser's blocks
    (block_length frames); the improved mode decides with its fixed lag, as a play run, so
    the results equal analyse(..., improved_ScanFixedLag=1) of the same samples.
    """

    def __init__(self, sample_rate, channels=1, mode="improved", **parameters):
        self._native = _tonalyx.NativeStream(int(sample_rate), int(channels), mode, _named_parameters(parameters))
        self.sample_rate = int(sample_rate)
        self.channels = int(channels)
        self.provenance = self._native.provenance()

    @property
    def block_length(self):
        return self._native.block_length

    @property
    def hop(self):
        return self._native.hop

    def push(self, samples):
        return self._native.push(np.asarray(samples))

    def finish(self):
        return self._native.finish()
