#!/usr/bin/python3
"""Material for the quality benchmark: one recording for each class of material a user brings.

Usage: make_material.py OUTDIR [CLASS...]        (default: every class below)

Every class is drawn from one random generator seeded by the class's name, so the same command
gives the same files. Each CLASS.wav is 16-bit WAVE at the class's rate and channel count, with
CLASS.csv listing its phrases (index,first,end,peak_dbfs,speaker; frames first..end-1; for music
the tracks) and CLASS.txt saying what it holds.

Speech classes: two or three speakers take turns at levels 10-25 dB apart, with pauses of
0.2-3 s, over a background. Real speech is the recorded telephone prompts of four speakers in
five languages that Debian ships (asterisk-core-sounds-{en,es,fr,it,ru}-wav, 8 kHz); synthetic
speech is espeak-ng's, with eight voices. Backgrounds: digital silence, dither, blue, white, pink or
brown noise at -70..-40 dBFS RMS, mains hum at 50 or 60 Hz with its harmonics, and music-like
beds 15-25 dB under the speech. Music classes: playlists of music-like tracks (chords, bass,
drums, a softer and a louder part) at levels 15 dB apart. Rates from 8 kHz mono to 96 kHz
stereo.
"""
import glob
import os
import subprocess
import sys
import tempfile
import wave
import zlib

import numpy as np

SOUNDS = "/usr/share/asterisk/sounds"
# The speakers of the recorded prompts: one folder each (the Spanish prompts share a speaker
# with the English ones, so a class takes at most one of those two).
REAL_VOICES = ("en_US_f_Allison", "fr_CA_f_June", "it_IT_m_Carlo", "ru_RU_f_IvrvoiceRU",
               "es_MX_f_Allison")
SYNTH_VOICES = ("en-gb", "en-us", "en-gb-scotland", "en-029", "en-us+f2", "en-gb+f4", "en-us+m3",
                "de+f3", "fr", "es+m2")

# name: (speech, rate, channels, seconds, background, description)
#   background: list of (kind, level dBFS RMS or dB under the speech for a bed, extra); a
#   ("lead", seconds, None) entry has the speech start after that long of background alone
CLASSES = {
    "real-silence": ("real", 16000, 1, 45, [("silence", 0, None)],
                     "real speech, pauses of digital silence, 16 kHz mono"),
    "real-pink50": ("real", 48000, 2, 45, [("pink", -50, None)],
                    "real speech, pink floor -50 dBFS, 48 kHz stereo"),
    "real-brown45-hum": ("real", 44100, 2, 45, [("brown", -45, None), ("hum", -60, 50)],
                         "real speech, brown floor -45 dBFS and 50 Hz hum -60, 44.1 kHz stereo"),
    "real-white70": ("real", 8000, 1, 45, [("white", -70, None)],
                     "real speech, white floor -70 dBFS, 8 kHz mono"),
    "real-hum60": ("real", 22050, 1, 45, [("hum", -50, 60), ("dither", 0, None)],
                   "real speech, 60 Hz hum -50 dBFS, 22.05 kHz mono"),
    "real-bed20": ("real", 96000, 2, 45, [("bed", 20, None)],
                   "real speech over a music bed 20 dB under, 96 kHz stereo"),
    "synth-pink60": ("synth", 44100, 2, 45, [("pink", -60, None)],
                     "synthetic speech, pink floor -60 dBFS, 44.1 kHz stereo"),
    "synth-white40": ("synth", 32000, 1, 45, [("white", -40, None)],
                      "synthetic speech, white floor -40 dBFS, 32 kHz mono"),
    "synth-bed15": ("synth", 48000, 2, 45, [("bed", 15, None)],
                    "synthetic speech over a music bed 15 dB under, 48 kHz stereo"),
    "synth-bed25-brown": ("synth", 44100, 2, 45, [("bed", 25, None), ("brown", -55, None)],
                          "synthetic speech, music bed 25 dB under and brown floor -55, 44.1 kHz"),
    "real-blue55-hum50": ("real", 11025, 2, 45, [("blue", -55, None), ("hum", -58, 50)],
                          "real speech, blue floor -55 dBFS and 50 Hz hum -58, 11.025 kHz stereo"),
    "synth-pink45": ("synth", 24000, 1, 45, [("pink", -45, None)],
                     "synthetic speech, pink floor -45 dBFS, 24 kHz mono"),
    "synth-white40-8k": ("synth", 8000, 1, 45, [("white", -40, None)],
                         "synthetic speech, white floor -40 dBFS, 8 kHz mono"),
    "real-pink55-96k": ("real", 96000, 2, 45, [("pink", -55, None)],
                        "real speech, pink floor -55 dBFS, 96 kHz stereo"),
    "real-brown50-hum60": ("real", 16000, 1, 45, [("brown", -50, None), ("hum", -56, 60)],
                           "real speech, brown floor -50 dBFS and 60 Hz hum -56, 16 kHz mono"),
    "synth-bedfirst20": ("synth", 44100, 2, 45, [("lead", 6, None), ("bed", 20, None)],
                         "synthetic speech after 6 s of a music bed 20 dB under it, 44.1 kHz "
                         "stereo"),
    "real-violet50-hum60": ("real", 22050, 2, 45, [("violet", -50, None), ("hum", -60, 60)],
                            "real speech, violet floor -50 dBFS and 60 Hz hum -60, 22.05 kHz "
                            "stereo"),
    "music-44k": ("music", 44100, 2, 96, [("dither", 0, None)],
                  "music-like tracks at 0 / -15 / -30 dB, 44.1 kHz stereo"),
    "music-8k": ("music", 8000, 1, 72, [("dither", 0, None)],
                 "music-like tracks at 0 / -15 / -30 dB, 8 kHz mono"),
}


def seeded(name):
    return np.random.default_rng(zlib.crc32(name.encode()))


def resampled(path, rate, scratch):
    """A recording as float mono samples at rate (sox's resampler)."""
    raw = os.path.join(scratch, "piece.f32")
    subprocess.run(["sox", "-D", path, "-t", "f32", "-c", "1", "-r", str(rate), raw, "gain", "-6",
                    "rate", "-v"], check=True)
    return np.fromfile(raw, dtype=np.float32).astype(np.float64)


def trimmed(samples, rate):
    """Without the quiet before and after the speech (40 dB under its loudest 10 ms)."""
    block = max(1, rate // 100)
    count = len(samples) // block
    if count == 0:
        return samples
    power = np.mean(samples[:count * block].reshape(count, block) ** 2, axis=1)
    loud = np.flatnonzero(power > power.max() * 1e-4)
    return samples[loud[0] * block:(loud[-1] + 1) * block]


def real_phrase(voice, rng, rate, scratch, cache):
    if voice not in cache:
        files = sorted(f for f in glob.glob(os.path.join(SOUNDS, voice, "*.wav"))
                       if os.path.getsize(f) > 24000)
        cache[voice] = files
    files = cache[voice]
    if not files:
        sys.exit("no recordings in %s/%s: install asterisk-core-sounds-*-wav" % (SOUNDS, voice))
    return trimmed(resampled(files[rng.integers(len(files))], rate, scratch), rate)


def synth_phrase(voice, rng, rate, scratch, texts):
    spoken = os.path.join(scratch, "spoken.wav")
    text = texts[rng.integers(len(texts))]
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(rng.integers(140, 190)), "-w", spoken,
                    text], check=True)
    return trimmed(resampled(spoken, rate, scratch), rate)


def speaker_levels(rng, count):
    """Active levels (dBFS RMS) of the speakers: the first near, the others 10-25 dB under it."""
    near = rng.uniform(-22, -16)
    return [near] + [near - rng.uniform(10, 25) for _ in range(count - 1)]


def speech(kind, rng, rate, seconds, lead=0.0):
    """A dialogue of speakers at uneven levels, after lead seconds without speech: float mono
    and its phrases."""
    texts = [line.strip() for line in open(os.path.join(os.path.dirname(__file__),
                                                        "phrases.txt")) if line.strip()]
    speakers = int(rng.integers(2, 4))
    if kind == "real":
        order = rng.permutation(4)  # one of the two prompt sets with the same speaker
        voices = [REAL_VOICES[i] if i != 0 or rng.uniform() < 0.5 else REAL_VOICES[4]
                  for i in order[:speakers]]
    else:
        voices = list(rng.choice(SYNTH_VOICES, speakers, replace=False))
    levels = speaker_levels(rng, speakers)
    pieces, phrases, cache = [np.zeros(int(lead * rate))], [], {}
    at = len(pieces[0])
    total = int(seconds * rate)
    with tempfile.TemporaryDirectory() as scratch:
        turn = 0
        while at < total:
            pause = np.zeros(int(np.exp(rng.uniform(np.log(0.2), np.log(3.0))) * rate))
            pieces.append(pause)
            at += len(pause)
            speaker = turn % speakers if rng.uniform() < 0.8 else int(rng.integers(speakers))
            turn += 1
            if kind == "real":
                voice = real_phrase(voices[speaker], rng, rate, scratch, cache)
            else:
                voice = synth_phrase(voices[speaker], rng, rate, scratch, texts)
            voice *= 10 ** (levels[speaker] / 20) / np.sqrt(np.mean(voice ** 2))
            pieces.append(voice)
            phrases.append((at, at + len(voice), 20 * np.log10(np.abs(voice).max()), speaker))
            at += len(voice)
    pieces.append(np.zeros(rate))
    return np.concatenate(pieces), phrases, levels


def colour(frames, channels, rate, rng, slope):
    """Noise of RMS 1 whose power falls by slope dB an octave, one column a channel."""
    white = rng.standard_normal((frames, channels))
    if slope == 0:
        return white
    spectrum = np.fft.rfft(white, axis=0)
    hertz = np.fft.rfftfreq(frames, 1.0 / rate)
    spectrum *= (np.maximum(hertz, 20.0) ** (-slope / 6.02))[:, None]
    spectrum[0] = 0
    noise = np.fft.irfft(spectrum, frames, axis=0)
    return noise / np.sqrt(np.mean(noise ** 2))


def hum(frames, channels, rate, rng, mains):
    """Mains hum: the fundamental and its harmonics up to 1 kHz, odd ones stronger, RMS 1."""
    t = np.arange(frames) / rate
    tone = np.zeros(frames)
    for harmonic in range(1, 21):
        hertz = mains * harmonic
        if hertz >= min(1000, rate / 2 - 100):
            break
        tone += np.sin(2 * np.pi * hertz * t + rng.uniform(0, 6.3)) * \
            (1.0 if harmonic % 2 else 0.4) / harmonic
    tone /= np.sqrt(np.mean(tone ** 2))
    return np.repeat(tone[:, None], channels, axis=1)


def music(frames, rate, rng, parts=True):
    """Music-like sound: chords changing every bar, a bass line, a kick and a hi-hat on the
    beats, and (with parts) a softer and a louder part of a few dB; float mono, peak 1."""
    tempo = rng.uniform(80, 140)
    beat = int(rate * 60 / tempo)
    t = np.arange(frames) / rate
    signal = np.zeros(frames)
    root = 110.0 * 2 ** (rng.integers(0, 12) / 12.0)
    progression = rng.choice([0, 3, 5, 7, 8, 10], 8)
    bar = 4 * beat
    for start in range(0, frames, bar):
        end = min(frames, start + bar)
        span = t[start:end] - t[start]
        chord = root * 2 ** (progression[(start // bar) % 8] / 12.0)
        fade = np.minimum(1.0, np.minimum(span, span[-1] - span) * 50)
        for ratio in (1.0, 1.26, 1.5, 2.0):
            for partial in range(1, 5):
                signal[start:end] += fade * 0.3 * np.sin(2 * np.pi * chord * ratio * partial * span)\
                    / partial ** 1.5
        for b in range(4):
            at = start + b * beat
            if at >= end:
                break
            n = min(beat, end - at)
            s = np.arange(n) / rate
            bass = chord / 2 * (1.0 if b % 2 == 0 else 1.5)
            signal[at:at + n] += 0.5 * np.sin(2 * np.pi * bass * s) * np.exp(-s * 3)
            signal[at:at + n] += 0.9 * np.sin(2 * np.pi * 55 * s * np.exp(-s * 8)) * \
                np.exp(-s * 12)
            hat = rng.standard_normal(n) * np.exp(-s * 60) * 0.15
            signal[at:at + n] += np.diff(hat, prepend=0.0)
    if parts:
        # a part of 8 bars soft, 8 loud, a few dB apart, changing over a bar
        part = np.sin(np.pi * np.arange(frames) / (8 * bar)) ** 2
        signal *= 10 ** ((rng.uniform(3, 6) * (part - 0.5)) / 20)
    return signal / np.abs(signal).max()


def stereo(mono, channels):
    if channels == 1:
        return mono[:, None]
    right = np.concatenate([np.zeros(9), 0.8 * mono[:-9]])
    return np.stack([mono, right], axis=1)


def rms_db(signal):
    return 10 * np.log10(np.mean(signal ** 2))


def quantise(signal, rng, dither):
    scaled = signal * 32768.0
    if dither:
        scaled = scaled + rng.uniform(-0.5, 0.5, scaled.shape) + rng.uniform(-0.5, 0.5,
                                                                               scaled.shape)
    return np.clip(np.round(scaled), -32768, 32767).astype(np.int16)


def write(folder, name, samples, rate, phrases, description):
    with wave.open(os.path.join(folder, name + ".wav"), "wb") as out:
        out.setnchannels(samples.shape[1])
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.astype("<i2").tobytes())
    with open(os.path.join(folder, name + ".csv"), "w") as csv:
        csv.write("index,first,end,peak_dbfs,speaker\n")
        for index, (first, end, peak, speaker) in enumerate(phrases):
            csv.write("%d,%d,%d,%.2f,%d\n" % (index, first, end, peak, speaker))
    with open(os.path.join(folder, name + ".txt"), "w") as text:
        text.write(description + "\n")


def playlist(rng, rate, seconds):
    """Tracks of 12-20 s at levels 15 dB apart, one after the other with short gaps."""
    pieces, tracks, at = [], [], 0
    levels = (0.0, -15.0, -30.0)
    index = 0
    while at < seconds * rate:
        frames = int(rng.uniform(12, 20) * rate)
        track = music(frames, rate, rng)
        fade = rate // 2
        track[:fade] *= np.linspace(0, 1, fade)
        track[-fade:] *= np.linspace(1, 0, fade)
        level = levels[int(rng.permutation(3)[0]) if index else 0] - 1.0
        track *= 10 ** (level / 20)
        gap = np.zeros(int(rng.uniform(0.5, 2.0) * rate))
        pieces += [gap, track]
        at += len(gap)
        tracks.append((at, at + frames, level, index % 3))
        at += frames
        index += 1
    pieces.append(np.zeros(rate))
    return np.concatenate(pieces), tracks


def make(folder, name):
    kind, rate, channels, seconds, backgrounds, description = CLASSES[name]
    rng = seeded(name)
    if kind == "music":
        mono, phrases = playlist(rng, rate, seconds)
        levels = [0.0]
    else:
        lead = sum(level for background, level, _ in backgrounds if background == "lead")
        mono, phrases, levels = speech(kind, rng, rate, seconds, lead)
    signal = stereo(mono, channels)
    frames = len(signal)
    dither = False
    for background, level, extra in backgrounds:
        if background in ("silence", "lead"):
            continue
        if background == "dither":
            dither = True
            continue
        dither = True
        if background == "bed":
            # under the speakers' mean level by `level` dB
            bed = stereo(music(frames, rate, rng, parts=False), channels)
            target = np.mean(levels) - level
            signal = signal + bed * 10 ** ((target - rms_db(bed)) / 20)
            continue
        if background == "hum":
            noise = hum(frames, channels, rate, rng, extra)
        else:
            noise = colour(frames, channels, rate, rng,
                           {"violet": -6, "blue": -3, "white": 0, "pink": 3, "brown": 6}[background])
        signal = signal + noise * 10 ** (level / 20)
    peak = np.abs(signal).max()
    if peak > 0.97:
        signal *= 0.97 / peak
    write(folder, name, quantise(signal, rng, dither), rate, phrases, description)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_material.py OUTDIR [CLASS...]")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    names = sys.argv[2:] or list(CLASSES)
    for name in names:
        if name not in CLASSES:
            sys.exit("unknown class %s; the classes: %s" % (name, " ".join(CLASSES)))
        make(folder, name)
        print(name, "-", CLASSES[name][5])


if __name__ == "__main__":
    main()
