#!/usr/bin/python3
"""Material for the quality benchmark: speech and music-like recordings at uneven levels.

Usage: make_material.py OUTDIR

Writes into OUTDIR, each as 16-bit stereo WAVE at 44100 Hz with a CSV of its phrases
(index,first,end,peak_dbfs; frames first..end-1):
  silence  spoken phrases whose peaks cycle -6 / -18 / -30 dBFS (a near, a middle and a far
           speaker), with pauses of 0.5-1.5 s of exact digital silence
  dither   the same with triangular dither of +-1 LSB everywhere
  floor60  the same with a pink room-noise floor at -60 dBFS RMS (each channel its own) and dither
  floor45  as floor60 with the floor at -45 dBFS RMS
  music    chords of 2 s cross-faded into each other, four at a time at each of the three
           levels, with dither; each chord is a phrase
The speech is espeak-ng's, resampled by sox; everything else is drawn from one seeded random
generator, so the same command gives the same files.
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100
LEVELS = (-6.0, -18.0, -30.0)
VOICES = ("en-gb", "en-us", "en-gb-scotland", "en-029", "en-us+f2", "en-gb+f4", "en-us+m3",
          "en-gb-x-rp+f3")
SPEEDS = (145, 170)


def speak(text, voice, speed, folder):
    """One phrase as float samples at RATE, its leading and trailing quiet trimmed."""
    spoken = os.path.join(folder, "phrase.wav")
    raw = os.path.join(folder, "phrase.f32")
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-w", spoken, text], check=True)
    # Headroom for the resampler's overshoot; every phrase is scaled to its peak afterwards.
    subprocess.run(["sox", "-D", spoken, "-t", "f32", "-c", "1", "-r", str(RATE), raw, "gain",
                    "-6", "rate", "-v"], check=True)
    samples = np.fromfile(raw, dtype=np.float32).astype(np.float64)
    loud = np.flatnonzero(np.abs(samples) > 1e-3 * np.abs(samples).max())
    return samples[loud[0]:loud[-1] + 1]


def stereo(mono):
    """A voice heard by two microphones: the right one 0.8 as loud and 9 frames later."""
    right = np.concatenate([np.zeros(9), 0.8 * mono[:-9]])
    return np.stack([mono, right], axis=1)


def pink(frames, rng):
    """Pink noise (power falling 3 dB an octave) of RMS 1, one independent column a channel."""
    white = rng.standard_normal((frames, 2))
    spectrum = np.fft.rfft(white, axis=0)
    hertz = np.fft.rfftfreq(frames, 1.0 / RATE)
    spectrum *= (1.0 / np.sqrt(np.maximum(hertz, 20.0)))[:, None]
    spectrum[0] = 0  # no offset
    noise = np.fft.irfft(spectrum, frames, axis=0)
    return noise / np.sqrt(np.mean(noise ** 2))


def quantise(signal, rng, dither):
    """16-bit samples; with dither, triangular noise of +-1 LSB is added before rounding."""
    scaled = signal * 32768.0
    if dither:
        scaled = scaled + rng.uniform(-0.5, 0.5, scaled.shape) + rng.uniform(-0.5, 0.5,
                                                                               scaled.shape)
    return np.clip(np.round(scaled), -32768, 32767).astype(np.int16)


def write(folder, name, samples, phrases):
    with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(samples.astype("<i2").tobytes())
    with open(os.path.join(folder, name + ".csv"), "w") as csv:
        csv.write("index,first,end,peak_dbfs\n")
        for index, (first, end, level) in enumerate(phrases):
            csv.write("%d,%d,%d,%g\n" % (index, first, end, level))


def speech(folder, rng):
    texts = [line.strip() for line in open(os.path.join(os.path.dirname(__file__),
                                                        "phrases.txt")) if line.strip()]
    pieces, phrases, at = [], [], 0
    with tempfile.TemporaryDirectory() as scratch:
        for index, text in enumerate(texts):
            pause = np.zeros((int(rng.uniform(0.5, 1.5) * RATE), 2))
            pieces.append(pause)
            at += len(pause)
            voice = stereo(speak(text, VOICES[index % len(VOICES)],
                                 SPEEDS[(index // len(VOICES)) % len(SPEEDS)], scratch))
            level = LEVELS[index % len(LEVELS)]
            voice *= 10 ** (level / 20) / np.abs(voice).max()
            pieces.append(voice)
            phrases.append((at, at + len(voice), level))
            at += len(voice)
    pause = np.zeros((RATE, 2))
    signal = np.concatenate(pieces + [pause])
    inside = np.zeros(len(signal), dtype=bool)
    for first, end, _ in phrases:
        inside[first:end] = True

    write(folder, "silence", quantise(signal, rng, False), phrases)
    write(folder, "dither", quantise(signal, rng, True), phrases)
    for name, floor in (("floor60", -60.0), ("floor45", -45.0)):
        noise = pink(len(signal), rng) * 10 ** (floor / 20)
        write(folder, name, quantise(signal + noise, rng, True), phrases)


def music(folder, rng):
    """Chords of a few partials with a slow tremolo, 2 s each with 0.25 s cross-fades."""
    chord_frames, fade = 2 * RATE, RATE // 4
    roots = 110.0 * 2 ** (rng.integers(0, 12, 60) / 12.0)
    total = 60 * chord_frames + fade
    signal = np.zeros((total, 2))
    phrases = []
    t = np.arange(chord_frames + fade) / RATE
    for index, root in enumerate(roots):
        tone = np.zeros_like(t)
        for ratio in (1.0, 1.26, 1.5, 2.0):
            for partial in range(1, 6):
                tone += np.sin(2 * np.pi * root * ratio * partial * t + rng.uniform(0, 6.3)) / \
                    partial ** 1.5
        tone *= 1.0 + 0.3 * np.sin(2 * np.pi * rng.uniform(0.3, 1.5) * t)
        envelope = np.ones_like(t)
        envelope[:fade] = np.linspace(0, 1, fade)
        envelope[-fade:] = np.linspace(1, 0, fade)
        level = LEVELS[(index // 4) % len(LEVELS)]
        tone *= envelope * 10 ** (level / 20) / np.abs(tone).max()
        first = index * chord_frames
        signal[first:first + len(t)] += stereo(tone)
        phrases.append((first + fade, first + chord_frames, level))
    write(folder, "music", quantise(signal, rng, True), phrases)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_material.py OUTDIR")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(20261222)
    speech(folder, rng)
    music(folder, rng)


if __name__ == "__main__":
    main()
