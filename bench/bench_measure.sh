#!/usr/bin/env bash
# Measuring and targets against plain levelling, and analyze against ffmpeg's loudness meter, on
# a one-hour stereo 44.1 kHz recording made by make-demo-recording. Every command runs once a
# round, the rounds interleaved so that a change in the machine's load falls on all alike; the
# figures are the medians of ROUNDS rounds and their ratios, beside each median the fastest and
# slowest round and the median processor time (user and system, all threads), and beside each
# ratio the lowest and highest of the rounds' own ratios. The load average is printed before
# and after.
#
# Usage: bench/bench_measure.sh [BUILD_DIR]   (default: build)
# Environment: WORK_DIR (default: a new folder under TMPDIR), ROUNDS (5), SECONDS_LONG (3600),
# CPUS (a taskset CPU list that every command runs on, e.g. 0-3; default: the whole CPU set),
# ONLY (the commands to run, of: level measure target speech speech_target analyze ffmpeg;
# default all; a target whose commands did not run is not judged).
# Targets: analyze at least 10 x faster than ffmpeg -af ebur128=peak=true; level --measure at
# most 1.5 x a plain level; level --target -16 at most 3 x a plain level, with and without
# --preset speech (the speech mode's also against a plain level in the speech mode); level
# --preset speech at most 2 x a plain level.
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

pin=()
[[ -n ${CPUS:-} ]] && pin=(taskset -c "$CPUS")

# seconds COMMAND...: the wall-clock and processor time of one run, "wall cpu" in seconds.
seconds() {
    rm -f "$work/out.wav"
    local TIMEFORMAT='%3R %3U %3S' took
    took=$({ time "${pin[@]}" "$@" >/dev/null 2>&1; } 2>&1)
    read -r wall user system <<<"$took"
    echo "$wall $(echo "$user + $system" | bc -l)"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 {low = $1} {high = $1} END {printf "%.3f-%.3f", low, high}'; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

missed=0
verdict() { # verdict CONDITION TEXT
    if (($(echo "$1" | bc -l))); then echo "  met:    $2"; else echo "  MISSED: $2"; missed=1; fi
}

input=$work/in.wav
"$demo" "$input" --seconds "$length" >/dev/null
cat "$input" >/dev/null # into the page cache, as for every run after the first
echo "== $((length / 60)) minutes of stereo 44.1 kHz: $(stat -c %s "$input") bytes ($(nproc) cores${CPUS:+, run on CPUs $CPUS})"
echo "  load average before: $(load)"

read -r -a names <<<"${ONLY:-level measure target speech speech_target analyze ffmpeg}"
declare -A commands=(
    [level]="$cli level $input $work/out.wav"
    [measure]="$cli level $input $work/out.wav --measure"
    [target]="$cli level $input $work/out.wav --target -16"
    [speech]="$cli level $input $work/out.wav --preset speech"
    [speech_target]="$cli level $input $work/out.wav --preset speech --target -16"
    [analyze]="$cli analyze $input"
    [ffmpeg]="ffmpeg -nostats -hide_banner -i $input -af ebur128=peak=true -f null -"
)
declare -A times cpu
for ((round = 0; round < rounds; ++round)); do
    for name in "${names[@]}"; do
        # shellcheck disable=SC2086 # the command's words
        read -r wall used <<<"$(seconds ${commands[$name]})"
        times[$name]+=" $wall"
        cpu[$name]+=" $used"
    done
done
echo "  load average after:  $(load)"
declare -A m
for name in "${names[@]}"; do
    # shellcheck disable=SC2086 # the list of times
    m[$name]=$(median ${times[$name]})
    # shellcheck disable=SC2086
    printf '  %-44s %8s s  [%s]  cpu %8s s\n' "${commands[$name]#"$build/TARVOSS/"}" "${m[$name]}" \
        "$(spread ${times[$name]})" "$(median ${cpu[$name]})"
done
ran() { for name in "$@"; do [[ -n ${m[$name]:-} ]] || return 1; done; }
# rounds A B: the lowest and highest of the rounds' A / B.
rounds() {
    local -a a b
    read -r -a a <<<"${times[$1]}"
    read -r -a b <<<"${times[$2]}"
    for ((i = 0; i < ${#a[@]}; ++i)); do echo "${a[i]} / ${b[i]}" | bc -l; done |
        sort -g | awk 'NR == 1 {low = $1} {high = $1} END {printf "rounds %.2f-%.2f", low, high}'
}
show() { # show TEXT A B
    if ran "$2" "$3"; then
        printf '  %-42s %s x  (%s)\n' "$1" "$(ratio "${m[$2]}" "${m[$3]}")" "$(rounds "$2" "$3")"
    fi
}
echo "  medians of $rounds interleaved rounds; ratios:"
show "ffmpeg ebur128 / analyze:" ffmpeg analyze
show "level --measure / level:" measure level
show "level --target -16 / level:" target level
show "speech / level:" speech level
show "speech --target -16 / level:" speech_target level
show "speech --target -16 / speech:" speech_target speech
if ran ffmpeg analyze; then
    verdict "${m[ffmpeg]} >= 10 * ${m[analyze]}" "analyze at least 10 x faster than ffmpeg ebur128=peak=true"
fi
if ran measure level; then
    verdict "${m[measure]} <= 1.5 * ${m[level]}" "level --measure at most 1.5 x a plain level"
fi
if ran target level; then
    verdict "${m[target]} <= 3 * ${m[level]}" "level --target -16 at most 3 x a plain level"
fi
if ran speech level; then
    verdict "${m[speech]} <= 2 * ${m[level]}" "level --preset speech at most 2 x a plain level"
fi
if ran speech_target level; then
    verdict "${m[speech_target]} <= 3 * ${m[level]}" \
        "level --preset speech --target -16 at most 3 x a plain level"
fi
if ran speech_target speech; then
    verdict "${m[speech_target]} <= 3 * ${m[speech]}" \
        "level --preset speech --target -16 at most 3 x a plain level in the speech mode"
fi
exit "$missed"
