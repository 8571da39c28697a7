"""What the Python tests share: the command line they are compared with, recordings made by
the build's own generator, and a small WAVE reader and writer for the frames of arrays."""

import json
import os
import struct
import subprocess

import numpy
import pytest

CLI = os.environ.get("TARVOSS_CLI", "")


def cli_path():
    if not CLI or not os.access(CLI, os.X_OK):
        pytest.fail("TARVOSS_CLI must name the build's tarvoss-cli (ctest sets it)")
    return CLI


def generator_path():
    return os.path.join(os.path.dirname(cli_path()), "make-demo-recording")


def run_cli(*arguments, check=True):
    """tarvoss-cli with the arguments; the finished process."""
    done = subprocess.run([cli_path(), *map(str, arguments)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"tarvoss-cli {arguments} ended with {done.returncode}: "
                             f"{done.stderr}")
    return done


def make_recording(path, seconds=3, channels=2, seed=1):
    subprocess.run([generator_path(), str(path), "--seconds", str(seconds), "--channels",
                    str(channels), "--seed", str(seed)], check=True, capture_output=True)
    return str(path)


def convert(source, target, bits=None):
    """The frames of source as another container or depth: the linear curve of slope 256 is
    unity (8.8 fixed point), so the samples go through unchanged."""
    arguments = ["level", source, target, "--linear", "256", "-q", "-f"]
    if bits:
        arguments += ["--bits", bits]
    run_cli(*arguments)
    return str(target)


def report_of(*arguments):
    """Runs tarvoss-cli with --report into a temporary name and returns the report."""
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "report.json")
        done = run_cli(*arguments, "--report", report, check=False)
        with open(report) as file:
            return json.load(file), done


def wave_data(path):
    """The bytes of a RIFF WAVE file's data chunk."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:4] in (b"RIFF", b"RF64") and data[8:12] == b"WAVE", path
    at = 12
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if name == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise AssertionError(f"{path} has no data chunk")


_WAVE_TAGS = {numpy.dtype(numpy.int16): 1, numpy.dtype(numpy.int32): 1,
              numpy.dtype(numpy.float32): 3, numpy.dtype(numpy.float64): 3}


def write_wave(path, samples, rate):
    """A plain WAVE file of the array's frames: PCM for integers, IEEE float for floats."""
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    width = samples.dtype.itemsize
    payload = numpy.ascontiguousarray(samples).tobytes()
    tag = _WAVE_TAGS[samples.dtype]
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * width,
                      channels * width, width * 8)
    if tag == 3:
        fmt += b"\0\0"
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    chunks += b"data" + struct.pack("<I", len(payload)) + payload
    with open(path, "wb") as file:
        file.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)
    return str(path)


def speech_like(frames, channels, dtype, seed=3):
    """Bursts at uneven levels with stretches of exact silence, as the dtype carries them."""
    generator = numpy.random.default_rng(seed)
    t = numpy.arange(frames)
    envelope = numpy.zeros(frames)
    at = 0
    while at < frames:
        length = int(generator.integers(2000, 9000))
        envelope[at:at + length] = generator.choice([0.0, 0.03, 0.2, 0.7])
        at += length + int(generator.integers(0, 3000))
    tone = numpy.sin(t * 0.031) * 0.6 + numpy.sin(t * 0.173) * 0.3
    signal = numpy.stack([tone * envelope, numpy.roll(tone, 17) * envelope * 0.8], axis=1)
    signal = signal[:, :channels]
    if dtype == numpy.int16:
        return numpy.round(signal * 32767).astype(numpy.int16)
    if dtype == numpy.int32:
        # 24-bit samples, left-justified as the engine carries them.
        return (numpy.round(signal * 8388607).astype(numpy.int32) << 8).astype(numpy.int32)
    return signal.astype(dtype)
