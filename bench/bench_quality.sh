#!/usr/bin/env bash
# How evenly tarvoss-cli levels speech and music-like material at uneven levels, beside its
# peers, and what measuring the loudness costs.
#
# Usage: bench/bench_quality.sh [BUILD_DIR]   (default: build)
# Environment:
#   WORK_DIR      where the material and the outputs go (default: a new folder under TMPDIR)
#   MATERIAL_DIR  material made earlier by bench/quality/make_material.py (default: made anew
#                 in WORK_DIR/material)
#   VARIANTS      which material (default: "silence dither floor60 floor45 music"; empty: none)
#   TOOLS         which levellers (default: every one below)
#   TARVOSS_ARGS  when set, one more leveller: tarvoss-cli level with these options
#   COST_SECONDS  length of the stereo recording for the cost of --measure (default 3600; 0 skips)
# Levellers: input (the material itself), tarvoss (today's defaults), tarvoss_speech
# (--preset speech, skipped while tarvoss-cli --help does not list it), sox_compand
# (compand 0.3,1 6:-70,-60,-20 -5 -90 0.2), dynaudnorm (ffmpeg dynaudnorm=f=150:g=15),
# loudnorm (ffmpeg loudnorm), speechnorm (ffmpeg speechnorm).
# Columns, for each leveller's output against its input (bench/quality/quality_measure.cpp):
#   std, max-min  standard deviation and spread of the phrases' integrated loudness (LU)
#   range         median over phrases of the in-phrase gain range (dB, 50 ms blocks within
#                 20 dB of the phrase's loudest block)
#   steps         gain steps of more than 1 dB between neighbouring such blocks
#   pause in/out  median RMS of the pauses in the input and in the output (dBFS)
#   clipped       output samples at full scale
#   TP, I         true peak (dBTP) and integrated loudness (LUFS) of the output
#   s             wall-clock seconds the leveller took
# The same figures, one JSON object per line and output, go to WORK_DIR/results.jsonl.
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
variants=${VARIANTS-silence dither floor60 floor45 music}
tools=${TOOLS:-input tarvoss tarvoss_speech sox_compand dynaudnorm loudnorm speechnorm}
if [[ -n ${TARVOSS_ARGS:-} ]]; then
    tools="$tools tarvoss_args"
fi
echo "work folder: $work"
if [[ -n ${TARVOSS_ARGS:-} ]]; then
    echo "tarvoss_args: tarvoss-cli level INPUT OUTPUT $TARVOSS_ARGS"
fi

if [[ -n $variants && ! -f $material/music.csv ]]; then
    echo "making the material in $material"
    /usr/bin/python3 "$here/quality/make_material.py" "$material"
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
    tarvoss) "$cli" level "$in" "$out" >/dev/null ;;
    tarvoss_speech)
        [[ $speech_mode == yes ]] || return 1
        "$cli" level "$in" "$out" --preset speech >/dev/null
        ;;
    tarvoss_args)
        # shellcheck disable=SC2086 # the options are split on purpose
        "$cli" level "$in" "$out" $TARVOSS_ARGS >/dev/null
        ;;
    sox_compand) sox -V1 "$in" "$out" compand 0.3,1 6:-70,-60,-20 -5 -90 0.2 ;;
    dynaudnorm) "${ffmpeg[@]}" -af dynaudnorm=f=150:g=15 -c:a pcm_s16le "$out" ;;
    loudnorm) "${ffmpeg[@]}" -af loudnorm -ar 44100 -c:a pcm_s16le "$out" ;;
    speechnorm) "${ffmpeg[@]}" -af speechnorm -c:a pcm_s16le "$out" ;;
    *) echo "unknown leveller $tool" >&2; return 1 ;;
    esac
}

describe() {
    case $1 in
    silence) echo "speech, pauses of digital silence" ;;
    dither) echo "speech, dither everywhere" ;;
    floor60) echo "speech, room noise at -60 dBFS RMS" ;;
    floor45) echo "speech, room noise at -45 dBFS RMS" ;;
    music) echo "music-like chords, dither" ;;
    *) echo "$1" ;;
    esac
}

row() { printf '%-15s %6s %8s %6s %6s %9s %9s %8s %6s %7s %6s\n' "$@"; }

for variant in $variants; do
    in=$material/$variant.wav
    phrases=$material/$variant.csv
    mkdir -p "$work/out/$variant"
    echo
    echo "== $variant: $(describe "$variant") =="
    row leveller std max-min range steps "pause in" "pause out" clipped TP I s
    for tool in $tools; do
        out=$work/out/$variant/$tool.wav
        rm -f "$out"
        start=$EPOCHREALTIME
        if ! level "$tool" "$in" "$out"; then
            if [[ $tool == tarvoss_speech ]]; then
                echo "tarvoss_speech  skipped: tarvoss-cli --help does not list --preset yet"
            else
                echo "$tool failed" >&2
            fi
            continue
        fi
        seconds=$(printf '%.2f' "$(echo "$EPOCHREALTIME - $start" | bc -l)")
        figures=$("$measure" "$in" "$out" "$phrases" --json)
        printf '{"variant": "%s", "leveller": "%s", "seconds": %s, "figures": %s}\n' \
            "$variant" "$tool" "$seconds" "$figures" >>"$work/results.jsonl"
        IFS=$'\t' read -r std spread range steps before after clipped peak integrated < <(
            /usr/bin/python3 -c '
import json, sys
figures = json.loads(sys.argv[1])
keys = ("phrase_std", "phrase_range", "gain_range_median", "gain_steps", "pauses_before",
        "pauses_after", "clipped", "true_peak", "integrated")
def text(value):
    if value is None:
        return "-inf"
    return str(value) if isinstance(value, int) else "%.2f" % value
print("\t".join(text(figures[key]) for key in keys))
' "$figures")
        if [[ $variant == music ]]; then
            before=-
            after=-
        fi
        row "$tool" "$std" "$spread" "$range" "$steps" "$before" "$after" "$clipped" "$peak" \
            "$integrated" "$seconds"
    done
done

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
