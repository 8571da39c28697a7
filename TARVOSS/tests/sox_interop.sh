#!/usr/bin/env bash
# Interoperability with sox: WAVE files that sox writes are accepted (or, for shapes we do not
# level, refused) by tarvoss-cli, and every WAVE file we write reads back in sox with the
# expected format and length.
# Usage: sox_interop.sh TARVOSS_CLI MAKE_DEMO_RECORDING. Exits 77 (skipped) when sox is absent.
set -euo pipefail

cli=$1
demo=$2
if ! command -v sox >/dev/null 2>&1; then
    echo "sox is not installed: skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvoss-sox-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# check_wave FILE CHANNELS RATE SAMPLES: what sox reads from FILE.
check_wave() {
    local file=$1 channels=$2 rate=$3 samples=$4
    local got
    got="$(sox --i -c "$file") $(sox --i -r "$file") $(sox --i -p "$file") $(sox --i -s "$file")"
    if [[ $got != "$channels $rate 16 $samples" ]]; then
        fail "$file: sox reads channels, rate, precision, samples as '$got'," \
            "expected '$channels $rate 16 $samples'"
        return
    fi
    sox "$file" -t raw "$file.raw"
    local bytes
    bytes=$(stat -c %s "$file.raw")
    if ((bytes != samples * channels * 2)); then
        fail "$file: sox decodes $bytes bytes, expected $((samples * channels * 2))"
    fi
}

# level_sox_file NAME CHANNELS RATE SAMPLES [tarvoss-cli options...]: the file sox wrote as
# NAME.wav is levelled, and the result reads back in sox with the input's shape.
level_sox_file() {
    local name=$1 channels=$2 rate=$3 samples=$4
    shift 4
    check_wave "$name.wav" "$channels" "$rate" "$samples"
    if ! "$cli" level "$name.wav" "$name-levelled.wav" "$@" >"$name.out" 2>"$name.err"; then
        fail "tarvoss-cli refused $name.wav: $(cat "$name.err")"
        return
    fi
    if ! grep -q "^$samples frames " "$name.out"; then
        fail "$name: summary '$(cat "$name.out")' does not give $samples frames"
    fi
    check_wave "$name-levelled.wav" "$channels" "$rate" "$samples"
}

# Files sox writes: stereo and mono, tones and noise with stretches of exact silence.
sox -n -r 44100 -c 2 -b 16 stereo.wav synth 2 sine 440 sine 550 vol 0.4 pad 0.5 0.5
level_sox_file stereo 2 44100 132300
sox -R -n -r 22050 -c 1 -b 16 mono.wav synth 1.5 pinknoise vol 0.05 pad 0.3 0.2
level_sox_file mono 1 22050 44100 --curve 1 --put-get-delay 500
sox -n -r 8000 -c 2 -b 16 loud.wav synth 1 square 200 vol 0.7 pad 0.2 0
level_sox_file loud 2 8000 9600 --linear 4 --change-threshold 0
# Written to a pipe, sox cannot fix up the sizes: the "data" chunk declares far more than the
# file holds, and every whole frame in the file is levelled.
sox -n -r 8000 -c 2 -b 16 -t wav - synth 0.5 sine 300 pad 0.1 0 2>/dev/null | cat >piped.wav
if "$cli" level piped.wav piped-levelled.wav >piped.out 2>piped.err; then
    grep -q "^4800 frames " piped.out || fail "piped.wav: summary '$(cat piped.out)'"
    check_wave piped-levelled.wav 2 8000 4800
else
    fail "tarvoss-cli refused the piped file: $(cat piped.err)"
fi

# Three channels are refused with a first line that says so; 8-bit files are levelled as
# 8-bit files.
sox -n -r 8000 -c 3 -b 16 three.wav synth 0.2 sine 300
status=0
"$cli" level three.wav three-levelled.wav >/dev/null 2>three.err || status=$?
if ((status != 1)) || ! grep -q "^tarvoss-cli: 3 channels" three.err; then
    fail "three.wav: expected '3 channels' and status 1, got $status: $(cat three.err)"
fi
sox -n -r 8000 -c 1 -b 8 eight.wav synth 0.2 sine 300
if "$cli" level eight.wav eight-levelled.wav >/dev/null 2>eight.err; then
    got="$(sox --i -c eight-levelled.wav) $(sox --i -r eight-levelled.wav)"
    got+=" $(sox --i -b eight-levelled.wav) $(sox --i -s eight-levelled.wav)"
    [[ $got == "1 8000 8 1600" ]] || fail "eight-levelled.wav: sox reads '$got', expected '1 8000 8 1600'"
else
    fail "tarvoss-cli refused the 8-bit file: $(cat eight.err)"
fi

# Files we write: the demo recording in both shapes, and their levelled versions.
"$demo" demo-stereo.wav --seconds 3 >/dev/null
check_wave demo-stereo.wav 2 44100 132300
"$demo" demo-mono.wav --seconds 2 --channels 1 --seed 5 >/dev/null
check_wave demo-mono.wav 1 44100 88200
"$cli" level demo-stereo.wav demo-stereo-levelled.wav >/dev/null
check_wave demo-stereo-levelled.wav 2 44100 132300
"$cli" level demo-mono.wav demo-mono-levelled.wav --curve 3 --lookahead-window 100 \
    --adjuster-window 2000 >/dev/null
check_wave demo-mono-levelled.wav 1 44100 88200

if ((failures > 0)); then
    echo "$failures interoperability check(s) failed" >&2
    exit 1
fi
echo "sox reads every file we write and we level every mono and stereo file sox writes"
