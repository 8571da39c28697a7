#!/usr/bin/env bash
# How evenly and how smoothly tarvoss-cli levels each class of material a user brings, beside
# its peers, and what measuring the loudness costs.
#
# Usage: bench/bench_quality.sh [BUILD_DIR]   (default: build)
# Environment:
#   WORK_DIR      where the material and the outputs go (default: a new folder under TMPDIR)
#   MATERIAL_DIR  material made earlier by bench/quality/make_material.py (default: made anew
#                 in WORK_DIR/material)
#   VARIANTS      which classes of material (default: every class make_material.py makes;
#                 empty: none)
#   TOOLS         which levellers (default: input tarvoss tarvoss_target tarvoss_speech
#                 tarvoss_speech_target sox_compand dynaudnorm)
#   TARVOSS_ARGS  when set, one more leveller: tarvoss-cli level with these options
#   COST_SECONDS  length of the stereo recording for the cost of --measure (default 3600; 0 skips)
# Material (bench/quality/make_material.py, seeded): real recorded speech of four speakers in
# five languages and synthetic speech, two or three speakers 10-25 dB apart, pauses of 0.2-3 s,
# over digital silence, white, pink or brown floors of -70..-40 dBFS, 50/60 Hz hum, or music
# beds 15-25 dB under (one playing alone for seconds before the speech); playlists of music-like
# tracks 15 dB apart; 8 kHz mono to 96 kHz stereo.
# Levellers: input (the material itself), tarvoss (today's defaults), tarvoss_target (the
# defaults with --target -16), tarvoss_speech (--preset speech), tarvoss_speech_target (the same
# with --target -16), sox_compand (compand 0.3,1 6:-70,-60,-20 -5 -90 0.2), dynaudnorm (ffmpeg
# dynaudnorm=f=150:g=15), loudnorm (ffmpeg loudnorm), speechnorm (ffmpeg speechnorm).
# Columns, for each leveller's output against its input (bench/quality/quality_measure.cpp):
#   std           standard deviation of the phrases' (tracks') integrated loudness (LU)
#   range         median over phrases of the in-phrase gain range (dB, 50 ms blocks within
#                 20 dB of the phrase's loudest block)
#   steps/min     gain steps of more than 1 dB between neighbouring such blocks, per minute
#   jump          the largest gain change between neighbouring 20 ms blocks in a phrase (dB)
#   swing         a background's gain in the pauses minus the nearest phrase's: median, worst
#   raise         median rise of the pauses' RMS (dB; "-inf" digital silence kept)
#   excess        the most a pause was raised beyond 6 dB or its phrase's gain + 3 dB (dB)
#   LRA d         music: change of a track's own loudness range, median and worst (LU)
#   TP, I         true peak (dBTP) and integrated loudness (LUFS) of the output
#   s             wall-clock seconds the leveller took
# After the classes, the medians over the speech classes and over the music classes, for each
# leveller. The same figures, one JSON object per line and output, go to WORK_DIR/results.jsonl.
set -euo pipefail

build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
cli=$build/TARVOSS/tarvoss-cli
demo=$build/TARVOSS/make-demo-recording
measure=$build/bench/quality_measure
for tool in "$cli" "$demo" "$measure"; do
    [[ -x $tool ]] || { echo "missing $tool: build the project with its benchmarks" >&2; exit 2; }
done
for tool in sox ffmpeg espeak-ng /usr/bin/python3 bc; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/tarvoss-quality-XXXXXX")}
mkdir -p "$work/out"
rm -f "$work/results.jsonl"
material=${MATERIAL_DIR:-$work/material}
variants=${VARIANTS-$(/usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import make_material; print(" ".join(make_material.CLASSES))' "$here/quality")}
tools=${TOOLS:-input tarvoss tarvoss_target tarvoss_speech tarvoss_speech_target sox_compand dynaudnorm}
if [[ -n ${TARVOSS_ARGS:-} ]]; then
    tools="$tools tarvoss_args"
fi
echo "work folder: $work"
if [[ -n ${TARVOSS_ARGS:-} ]]; then
    echo "tarvoss_args: tarvoss-cli level INPUT OUTPUT $TARVOSS_ARGS"
fi

missing=()
for variant in $variants; do
    [[ -f $material/$variant.csv ]] || missing+=("$variant")
done
if ((${#missing[@]} > 0)); then
    echo "making the material in $material"
    /usr/bin/python3 "$here/quality/make_material.py" "$material" "${missing[@]}" >/dev/null
fi

speech_mode=yes
# The help is read whole first: grep -q leaving the pipe early would fail the check.
if ! grep -q -- '--preset' <<<"$("$cli" --help)"; then
    speech_mode=no
fi

# level TOOL IN OUT: levels IN into OUT with TOOL; false when the tool is not available.
level() {
    local tool=$1 in=$2 out=$3
    local ffmpeg=(ffmpeg -nostdin -hide_banner -loglevel error -y -i "$in")
    case $tool in
    input) cp "$in" "$out" ;;
    tarvoss) "$cli" level "$in" "$out" >"${out%.wav}.txt" 2>&1 ;;
    tarvoss_speech)
        [[ $speech_mode == yes ]] || return 1
        "$cli" level "$in" "$out" --preset speech >"${out%.wav}.txt" 2>&1
        ;;
    tarvoss_target) "$cli" level "$in" "$out" --target -16 >"${out%.wav}.txt" 2>&1 ;;
    tarvoss_speech_target)
        [[ $speech_mode == yes ]] || return 1
        "$cli" level "$in" "$out" --preset speech --target -16 >"${out%.wav}.txt" 2>&1
        ;;
    tarvoss_args)
        # shellcheck disable=SC2086 # the options are split on purpose
        "$cli" level "$in" "$out" $TARVOSS_ARGS >/dev/null
        ;;
    sox_compand) sox -V1 "$in" "$out" compand 0.3,1 6:-70,-60,-20 -5 -90 0.2 ;;
    dynaudnorm) "${ffmpeg[@]}" -af dynaudnorm=f=150:g=15 -c:a pcm_s16le "$out" ;;
    loudnorm) "${ffmpeg[@]}" -af loudnorm -ar "$(soxi -r "$in")" -c:a pcm_s16le "$out" ;;
    speechnorm) "${ffmpeg[@]}" -af speechnorm -c:a pcm_s16le "$out" ;;
    *) echo "unknown leveller $tool" >&2; return 1 ;;
    esac
}

row() { printf '%-22s %5s %6s %6s %5s %13s %6s %6s %12s %6s %6s %6s\n' "$@"; }

for variant in $variants; do
    in=$material/$variant.wav
    phrases=$material/$variant.csv
    mkdir -p "$work/out/$variant"
    echo
    echo "== $variant: $(cat "$material/$variant.txt") =="
    row leveller std range steps/m jump swing raise excess "LRA d" TP I s
    for tool in $tools; do
        out=$work/out/$variant/$tool.wav
        rm -f "$out"
        start=$EPOCHREALTIME
        if ! level "$tool" "$in" "$out"; then
            if [[ $tool == tarvoss_speech* ]]; then
                echo "$tool skipped: tarvoss-cli --help does not list --preset yet"
            else
                echo "$tool failed" >&2
            fi
            continue
        fi
        seconds=$(printf '%.2f' "$(echo "$EPOCHREALTIME - $start" | bc -l)")
        figures=$("$measure" "$in" "$out" "$phrases" --json)
        line=$(printf '{"variant": "%s", "leveller": "%s", "seconds": %s, "figures": %s}' \
            "$variant" "$tool" "$seconds" "$figures")
        echo "$line" >>"$work/results.jsonl"
        # shellcheck disable=SC2046 # one word a column
        row $(/usr/bin/python3 "$here/quality/summary.py" --row "$line")
    done
done
if [[ -f $work/results.jsonl ]]; then
    echo
    /usr/bin/python3 "$here/quality/summary.py" "$work/results.jsonl"
fi

# What measuring costs: levelling an hour of stereo with and without --measure.
cost_seconds=${COST_SECONDS:-3600}
if ((cost_seconds > 0)); then
    long=$work/long.wav
    "$demo" "$long" --seconds "$cost_seconds" --channels 2 >/dev/null
    # best of two runs each, after one to bring the file into the page cache
    "$cli" level "$long" "$work/long-out.wav" --force >/dev/null
    best() {
        local best="" start elapsed
        for _ in 1 2; do
            rm -f "$work/long-out.wav"
            start=$EPOCHREALTIME
            "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
            elapsed=$(echo "$EPOCHREALTIME - $start" | bc -l)
            if [[ -z $best ]] || (($(echo "$elapsed < $best" | bc -l))); then
                best=$elapsed
            fi
        done
        printf '%.2f' "$best"
    }
    plain=$(best "$cli" level "$long" "$work/long-out.wav")
    measured=$(best "$cli" level "$long" "$work/long-out.wav" --measure)
    echo
    echo "== what measuring costs: $cost_seconds s of 44.1 kHz stereo =="
    echo "level           $plain s"
    echo "level --measure $measured s ($(printf '%.1f' "$(echo "$measured / $plain" | bc -l)") x)"
    rm -f "$long" "$work/long-out.wav"
fi
