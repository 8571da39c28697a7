"""Tarvoss: levels the loudness of recordings, from Python.

The functions run the same code as ``tarvoss-cli level``: the same settings with the same
checks and messages, the same output bytes, the same report records.

    import tarvoss
    record = tarvoss.level("talk.wav", "talk-levelled.wav", preset="speech", target=-16)
    levelled, record = tarvoss.level_array(samples, 48000, curve=2)

Settings are the long options of ``tarvoss-cli level`` with ``_`` for ``-``: ``curve=2``,
``sample_window="50ms"``, ``noise_gate="off"``, ``measure=True``. ``None`` leaves a setting
at its default.
"""

import difflib
import json
import os
from collections import namedtuple

import numpy

from . import _core

__version__ = _core.version
__all__ = [
    "Error", "SettingsError", "PlanError", "LevelError", "Planned", "Plan", "level",
    "level_array", "analyze", "plan", "check_settings", "setting_names", "__version__",
]


class Error(Exception):
    """Everything Tarvoss raises of its own."""


class SettingsError(Error, ValueError):
    """A setting that is unknown, or a value that the command line would refuse."""


class PlanError(Error, ValueError):
    """Inputs and outputs that the command line refuses before any work: outputs that would
    collide or overwrite an input, standard input or output, a FIFO or a device."""


class LevelError(Error, RuntimeError):
    """A file that could not be levelled: not a sound file, an unsupported format, a read or
    write failure. ``message`` is what the command line prints, ``input`` the file and
    ``record`` its report record (``None`` when it failed before it was opened)."""

    def __init__(self, message, input=None, record=None):
        super().__init__(message)
        self.message = message
        self.input = input
        self.record = record


# Setting name -> (long option, whether it takes a value).
_SETTINGS = {name[2:].replace("-", "_"): (name, takes_value)
             for name, takes_value in _core.setting_options()}
# Settings that do not apply to frames in memory: the result has the samples' own type.
_FILE_ONLY = {"bits", "no_metadata"}


def setting_names():
    """The names of the settings, in the order of the command line's help."""
    return list(_SETTINGS)


def _unknown(name, known):
    close = difflib.get_close_matches(name, known, n=1)
    hint = f"; did you mean {close[0]!r}?" if close else ""
    return SettingsError(f"unknown setting {name!r}{hint}")


def _arguments(settings, known=None):
    """The command line's arguments for the settings, in the help's order."""
    known = _SETTINGS if known is None else known
    for name in settings:
        if name not in known:
            raise _unknown(name, known)
    arguments = []
    for name, (option, takes_value) in known.items():
        value = settings.get(name)
        if value is None:
            continue
        if not takes_value:
            if not isinstance(value, (bool, numpy.bool_)):
                raise SettingsError(f"setting {name!r} is True or False, not {value!r}")
            if value:
                arguments.append(option)
            continue
        if isinstance(value, (bool, numpy.bool_)):
            raise SettingsError(f"setting {name!r} needs a value, not {value!r}")
        if isinstance(value, (int, numpy.integer)):
            text = str(int(value))
        elif isinstance(value, (float, numpy.floating)):
            text = repr(float(value))
        elif isinstance(value, str):
            text = value
        else:
            raise SettingsError(
                f"setting {name!r} takes a number or a text, not {type(value).__name__}")
        arguments.append(f"{option}={text}")
    return arguments


def _path(value, what):
    try:
        path = os.fspath(value)
    except TypeError:
        raise TypeError(f"{what} must be a path, not {type(value).__name__}") from None
    return os.fsdecode(path)


def _record(kind, message, record, input=None):
    """The record of a call of _core, or the exception its kind stands for."""
    if kind == "ok":
        return json.loads(record)
    if kind == "settings":
        raise SettingsError(message)
    if kind == "plan":
        raise PlanError(message)
    if kind == "exists":
        raise FileExistsError(message)
    raise LevelError(message, input, json.loads(record) if record else None)


def check_settings(**settings):
    """The report's ``settings`` object for the settings, after the command line's checks
    (those that need no file's rate); ``SettingsError`` when they are refused."""
    return _record(*_core.check_settings(_arguments(settings)))


def level(in_path, out_path, *, force=False, **settings):
    """Levels the recording in_path into out_path, as ``tarvoss-cli level in_path out_path``
    with the same settings does (the same bytes), and returns the file's report record with
    the ``settings`` beside it. The output is written under a temporary name and put in place
    when whole. An existing out_path is ``FileExistsError`` unless force is true. The GIL is
    released while the file is levelled."""
    in_path = _path(in_path, "in_path")
    out_path = _path(out_path, "out_path")
    return _record(*_core.level(in_path, out_path, bool(force), _arguments(settings)), in_path)


def analyze(in_path, **settings):
    """The figures of ``tarvoss-cli analyze --json`` for one recording: the gain engine's run
    and the loudness of the input and of the levelled frames, with nothing written."""
    in_path = _path(in_path, "in_path")
    return _record(*_core.analyze(in_path, _arguments(settings)), in_path)


_DTYPES = (numpy.dtype(numpy.int16), numpy.dtype(numpy.int32), numpy.dtype(numpy.float32),
           numpy.dtype(numpy.float64))


def level_array(samples, rate, *, out=None, **settings):
    """Levels samples already in memory and returns ``(levelled, record)``.

    samples: shape ``(frames,)`` (mono), ``(frames, 1)`` or ``(frames, 2)``; dtype int16,
    int32 (8-, 24- and 32-bit PCM left-justified: a 24-bit sample x is ``x << 8``), float32 or
    float64 (full scale 1.0). Any other dtype is a ``TypeError``, nothing is converted. rate:
    frames a second, which the times of the settings, the speech mode and the loudness use.
    The levelled samples have the input's dtype and shape and equal those that
    ``tarvoss-cli level`` writes for a WAVE file holding the same frames. out: an array of the
    same dtype and shape to write them into (it may be samples itself). The record's
    ``input`` and ``output`` are None.
    """
    if not isinstance(samples, numpy.ndarray):
        raise TypeError(f"samples must be a numpy array, not {type(samples).__name__}")
    if samples.dtype not in _DTYPES or not samples.dtype.isnative:
        raise TypeError(f"samples must be of dtype int16, int32, float32 or float64 in the "
                        f"machine's byte order, not {samples.dtype}")
    if samples.ndim == 1:
        channels = 1
    elif samples.ndim == 2 and samples.shape[1] in (1, 2):
        channels = samples.shape[1]
    else:
        raise ValueError(f"samples must have the shape (frames,), (frames, 1) or (frames, 2), "
                         f"not {samples.shape}")
    if (isinstance(rate, (bool, numpy.bool_)) or not isinstance(rate, (int, numpy.integer))
            or not 0 < rate < 2**32):
        raise ValueError(f"rate must be a whole number of frames a second from 1 to "
                         f"4294967295, not {rate!r}")
    for name in settings:
        if name in _FILE_ONLY:
            raise SettingsError(f"setting {name!r} applies to files: level_array keeps the "
                                f"samples' dtype")
    known = {name: row for name, row in _SETTINGS.items() if name not in _FILE_ONLY}
    arguments = _arguments(settings, known)
    if out is None:
        out = numpy.empty_like(samples, order="C")
    elif (not isinstance(out, numpy.ndarray) or out.dtype != samples.dtype
          or out.shape != samples.shape or not out.flags.c_contiguous
          or not out.flags.writeable):
        raise ValueError("out must be a writeable C-contiguous array of the samples' dtype "
                         "and shape")
    source = numpy.ascontiguousarray(samples)
    if settings.get("target") is not None and numpy.shares_memory(source, out):
        # A target levels the input more than once: its later runs must read it as it was.
        source = source.copy()
    record = _record(*_core.level_array(source, out, int(rate), channels, arguments))
    record["input"] = record["output"] = None
    return out, record


Planned = namedtuple("Planned", "input output action message")
Planned.__doc__ = """One file of a plan: its input and output paths, the action ("level",
"replace" an existing output, "skip" an existing output, "fail" with the message saying why)
and the message ("" for level and replace)."""


class Plan(list):
    """The files of a plan, in the order the command line would level them, with
    ``empty_folders`` (folders given that hold no recording), ``makes_folders`` (the
    outputs go into a folder of their own, made as they are written) and ``dry_run_lines``
    (what ``tarvoss-cli level -n`` prints for each file)."""

    def __init__(self, files, empty_folders, makes_folders):
        super().__init__(files)
        self.empty_folders = empty_folders
        self.makes_folders = makes_folders


def plan(inputs, out_dir=None, *, suffix=None, recursive=False, force=False):
    """Which files ``tarvoss-cli level INPUTS -o OUT_DIR`` (or ``--suffix SUFFIX``) would level
    and where each output goes, deciding nothing else and writing nothing. As with ``-o``, a
    single input file's out_dir names its output file unless it is a folder or ends in "/".
    Outputs that would collide or overwrite an input are ``PlanError``, as the command line
    refuses them."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    inputs = [_path(value, "an input") for value in inputs]
    if out_dir is None and suffix is None:
        raise PlanError("give out_dir (the folder for the levelled files) or suffix (added to "
                        "each output's name, beside its input)")
    out = "" if out_dir is None else _path(out_dir, "out_dir")
    refusal, rows, empty, makes = _core.plan(inputs, out, suffix or "", bool(recursive),
                                             bool(force))
    if refusal:
        raise PlanError(refusal)
    planned = Plan([Planned(*row[:4]) for row in rows], list(empty), bool(makes))
    planned.dry_run_lines = [row[4] for row in rows]
    return planned
