#!/usr/bin/env bash
# Measuring and targets against plain levelling, and analyze against ffmpeg's loudness meter, on
# a one-hour stereo 44.1 kHz recording made by make-demo-recording. Every command runs once a
# round, the rounds interleaved so that a change in the machine's load falls on all alike; the
# figures are the medians of ROUNDS rounds and their ratios.
#
# Usage: bench/bench_measure.sh [BUILD_DIR]   (default: build)
# Environment: WORK_DIR (default: a new folder under TMPDIR), ROUNDS (5), SECONDS_LONG (3600).
# Targets: analyze at least 10 x faster than ffmpeg -af ebur128=peak=true; level --measure at
# most 1.5 x a plain level; level --target -16 at most 3 x a plain level, with and without
# --preset speech (the speech mode's also against a plain level in the speech mode).
# Exit status 1 when a target is missed.
set -euo pipefail

build=${1:-build}
cli=$build/TARVOSS/tarvoss-cli
demo=$build/TARVOSS/make-demo-recording
rounds=${ROUNDS:-5}
length=${SECONDS_LONG:-3600}
for tool in "$cli" "$demo"; do
    [[ -x $tool ]] || { echo "missing $tool: build the targets tarvoss-cli and make-demo-recording" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "missing ffmpeg" >&2; exit 2; }

work=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/tarvoss-measure-XXXXXX")}
mkdir -p "$work"
cleanup() { rm -f "$work"/in.wav "$work"/out.wav; }
trap cleanup EXIT

# seconds COMMAND...: the wall-clock time of one run, in seconds.
seconds() {
    rm -f "$work/out.wav"
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    echo "$EPOCHREALTIME - $start" | bc -l
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

missed=0
verdict() { # verdict CONDITION TEXT
    if (($(echo "$1" | bc -l))); then echo "  met:    $2"; else echo "  MISSED: $2"; missed=1; fi
}

input=$work/in.wav
"$demo" "$input" --seconds "$length" >/dev/null
cat "$input" >/dev/null # into the page cache, as for every run after the first
echo "== $((length / 60)) minutes of stereo 44.1 kHz: $(stat -c %s "$input") bytes ($(nproc) cores)"

names=(level measure target speech speech_target analyze ffmpeg)
declare -A commands=(
    [level]="$cli level $input $work/out.wav"
    [measure]="$cli level $input $work/out.wav --measure"
    [target]="$cli level $input $work/out.wav --target -16"
    [speech]="$cli level $input $work/out.wav --preset speech"
    [speech_target]="$cli level $input $work/out.wav --preset speech --target -16"
    [analyze]="$cli analyze $input"
    [ffmpeg]="ffmpeg -nostats -hide_banner -i $input -af ebur128=peak=true -f null -"
)
declare -A times
for ((round = 0; round < rounds; ++round)); do
    for name in "${names[@]}"; do
        # shellcheck disable=SC2086 # the command's words
        times[$name]+=" $(seconds ${commands[$name]})"
    done
done
declare -A m
for name in "${names[@]}"; do
    # shellcheck disable=SC2086 # the list of times
    m[$name]=$(median ${times[$name]})
    printf '  %-44s %8s s\n' "${commands[$name]#"$build/TARVOSS/"}" "${m[$name]}"
done
echo "  medians of $rounds interleaved rounds; ratios:"
echo "  ffmpeg ebur128 / analyze:                 $(ratio "${m[ffmpeg]}" "${m[analyze]}") x"
echo "  level --measure / level:                  $(ratio "${m[measure]}" "${m[level]}") x"
echo "  level --target -16 / level:               $(ratio "${m[target]}" "${m[level]}") x"
echo "  speech --target -16 / level:              $(ratio "${m[speech_target]}" "${m[level]}") x"
echo "  speech --target -16 / speech:             $(ratio "${m[speech_target]}" "${m[speech]}") x"
verdict "${m[ffmpeg]} >= 10 * ${m[analyze]}" "analyze at least 10 x faster than ffmpeg ebur128=peak=true"
verdict "${m[measure]} <= 1.5 * ${m[level]}" "level --measure at most 1.5 x a plain level"
verdict "${m[target]} <= 3 * ${m[level]}" "level --target -16 at most 3 x a plain level"
verdict "${m[speech_target]} <= 3 * ${m[level]}" \
    "level --preset speech --target -16 at most 3 x a plain level"
verdict "${m[speech_target]} <= 3 * ${m[speech]}" \
    "level --preset speech --target -16 at most 3 x a plain level in the speech mode"
exit "$missed"
