#!/usr/bin/env bash
# Levelling speed and memory of tarvoss-cli against the I/O floor (cp) and two peers' levellers
# (sox's compand effect, ffmpeg's dynaudnorm filter), on a one-hour and a ten-minute stereo
# 44.1 kHz recording made by make-demo-recording. Every tool works on the same file in the same
# run; each time is the best of REPEAT runs (PEER_REPEAT for the peers). Beside the medians of
# the interleaved rounds, the fastest and slowest round, the median processor time (user and
# system, all threads) and the load average and free memory before and after: the shared
# machine's load and the kernel's cost of finding pages for the output move single rounds of
# both commands by more than their difference.
#
# Usage: bench/bench_level.sh [BUILD_DIR]   (default: build)
# Environment: WORK_DIR (default: a new folder under TMPDIR), REPEAT (3), PEER_REPEAT (1).
# Targets: by the medians of interleaved rounds, tarvoss-cli at most 1.5 x cp, at least 30 x
# faster than sox compand and 8 x faster than ffmpeg dynaudnorm, and at most 10 % slower with a
# log of its progress lines; by the best of REPEAT runs, at most 3 x cp, 10 x and 3 x; its peak
# resident memory the same for both lengths and under 8 MB.
# The same recording as 24-bit WAVE levels in at most 1.5 x the 16-bit time, and as FLAC is
# timed beside flac's own encode plus decode; peak memory of both the same for both lengths.
# Exit status 1 when a target is missed.
set -euo pipefail

build=${1:-build}
cli=$build/TARVOSS/tarvoss-cli
demo=$build/TARVOSS/make-demo-recording
repeat=${REPEAT:-3}
peer_repeat=${PEER_REPEAT:-1}
for tool in "$cli" "$demo"; do
    [[ -x $tool ]] || { echo "missing $tool: build the targets tarvoss-cli and make-demo-recording" >&2; exit 2; }
done
for tool in sox ffmpeg flac /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/tarvoss-bench-XXXXXX")}
mkdir -p "$work"
cleanup() { rm -f "$work"/in-*.wav "$work"/in-*.flac "$work"/out.wav "$work"/out.flac "$work"/run.log*; }
trap cleanup EXIT

# best_seconds COUNT COMMAND...: the shortest wall-clock time of COUNT runs, in seconds.
best_seconds() {
    local count=$1
    shift
    local best="" start end elapsed
    for ((run = 0; run < count; ++run)); do
        rm -f "$work/out.wav" "$work/out.flac"
        sync
        start=$EPOCHREALTIME
        "$@" >/dev/null 2>&1
        end=$EPOCHREALTIME
        elapsed=$(echo "$end - $start" | bc -l)
        if [[ -z $best ]] || (($(echo "$elapsed < $best" | bc -l))); then
            best=$elapsed
        fi
    done
    printf '%.3f' "$best"
}

# peak_kib COMMAND...: the peak resident set size of one run, in KiB.
peak_kib() {
    rm -f "$work/out.wav"
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

# timed COMMAND...: the wall-clock time of one run and the processor time it took ("wall cpu",
# seconds), the outputs removed first.
timed() {
    rm -f "$work/out.wav" "$work/out.flac"
    sync
    local TIMEFORMAT='%3R %3U %3S' took wall user system
    took=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    read -r wall user system <<<"$took"
    printf '%s %s' "$wall" "$(echo "$user + $system" | bc -l)"
}
# spread TIMES...: "fastest-slowest".
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 {low = $1} {high = $1} END {printf "%.3f-%.3f", low, high}'; }
# state: the load average and the free memory, in MiB.
state() { echo "load $(cut -d' ' -f1-3 /proc/loadavg), free $(awk '/^MemFree/ {printf "%d", $2 / 1024}' /proc/meminfo) MiB"; }

# median LIST...: the median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# interleaved INPUT: REPEAT rounds of tarvoss-cli, tarvoss-cli with a log of its progress
# lines, cp and cat one after the other, so that a change in the machine's load falls on all
# alike; the medians, their ratios, and the peers' times against the median, with the block
# engine's targets: at most 1.5 x cp, at least 30 x faster than sox compand and 8 x faster than
# ffmpeg dynaudnorm, and with the log at most 10 % slower.
interleaved() {
    local input=$1 round wall used
    local -a cli_times=() log_times=() cp_times=() cat_times=() cli_cpu=() cp_cpu=()
    echo "  before the rounds: $(state)"
    for ((round = 0; round < repeat; ++round)); do
        read -r wall used <<<"$(timed "$cli" level "$input" "$work/out.wav")"
        cli_times+=("$wall")
        cli_cpu+=("$used")
        # The sound category's info lines: "Time is ... seconds" once a second, and a few more.
        log_times+=("$(best_seconds 1 "$cli" level --log "$work/run.log" --log-flags 3:0x10 \
            "$input" "$work/out.wav")")
        read -r wall used <<<"$(timed cp "$input" "$work/out.wav")"
        cp_times+=("$wall")
        cp_cpu+=("$used")
        # shellcheck disable=SC2016 # the shell run by best_seconds expands them
        cat_times+=("$(best_seconds 1 sh -c 'cat "$1" >"$2"' cat "$input" "$work/out.wav")")
    done
    echo "  after the rounds:  $(state)"
    local m_cli m_log m_cp m_cat m_sox m_ffmpeg c_cli c_cp
    m_cli=$(median "${cli_times[@]}")
    m_log=$(median "${log_times[@]}")
    m_cp=$(median "${cp_times[@]}")
    m_cat=$(median "${cat_times[@]}")
    c_cli=$(median "${cli_cpu[@]}")
    c_cp=$(median "${cp_cpu[@]}")
    m_sox=$(best_seconds "$peer_repeat" sox "$input" "$work/out.wav" compand 0.3,1 6:-70,-60,-20 -5 -90 0.2)
    m_ffmpeg=$(best_seconds "$peer_repeat" ffmpeg -y -v error -i "$input" -af dynaudnorm "$work/out.wav")
    echo "  medians of $repeat interleaved rounds: tarvoss-cli $m_cli s, with --log $m_log s," \
        "cp $m_cp s, cat $m_cat s"
    echo "  tarvoss-cli [$(spread "${cli_times[@]}")] s, processor $c_cli s;" \
        "cp [$(spread "${cp_times[@]}")] s, processor $c_cp s"
    echo "  tarvoss-cli / cp: $(ratio "$m_cli" "$m_cp") x (processor time $(ratio "$c_cli" "$c_cp") x)," \
        "/ cat: $(ratio "$m_cli" "$m_cat") x;" \
        "sox compand / tarvoss-cli: $(ratio "$m_sox" "$m_cli") x;" \
        "ffmpeg dynaudnorm / tarvoss-cli: $(ratio "$m_ffmpeg" "$m_cli") x"
    verdict "$m_cli <= 1.5 * $m_cp" "at most 1.5 x the time of cp (medians)"
    verdict "$m_sox >= 30 * $m_cli" "at least 30 x faster than sox compand"
    verdict "$m_ffmpeg >= 8 * $m_cli" "at least 8 x faster than ffmpeg dynaudnorm"
    echo "  with --log (progress lines) / without: $(ratio "$m_log" "$m_cli") x"
    verdict "$m_log <= 1.1 * $m_cli" "with --log at most 10 % slower"
}

missed=0
verdict() { # verdict CONDITION TEXT
    if (($(echo "$1" | bc -l))); then echo "  met:    $2"; else echo "  MISSED: $2"; missed=1; fi
}

declare -A peak peak24 peakflac
for seconds in 3600 600; do
    input=$work/in-$seconds.wav
    "$demo" "$input" --seconds "$seconds" >/dev/null
    cat "$input" >/dev/null # into the page cache, as for every run after the first
    size=$(stat -c %s "$input")
    echo "== $((seconds / 60)) minutes of stereo 44.1 kHz: $size bytes ($(nproc) cores)"
    interleaved "$input"

    t_cli=$(best_seconds "$repeat" "$cli" level --force "$input" "$work/out.wav")
    t_cp=$(best_seconds "$repeat" cp "$input" "$work/out.wav")
    t_sox=$(best_seconds "$peer_repeat" sox "$input" "$work/out.wav" compand 0.3,1 6:-70,-60,-20 -5 -90 0.2)
    t_ffmpeg=$(best_seconds "$peer_repeat" ffmpeg -y -v error -i "$input" -af dynaudnorm "$work/out.wav")
    peak[$seconds]=$(peak_kib "$cli" level --force "$input" "$work/out.wav")

    printf '  %-28s %9s s\n' "tarvoss-cli level" "$t_cli" "cp" "$t_cp" "sox compand" "$t_sox" \
        "ffmpeg dynaudnorm" "$t_ffmpeg"
    echo "  tarvoss-cli / cp:                $(ratio "$t_cli" "$t_cp") x"
    echo "  sox compand / tarvoss-cli:       $(ratio "$t_sox" "$t_cli") x"
    echo "  ffmpeg dynaudnorm / tarvoss-cli: $(ratio "$t_ffmpeg" "$t_cli") x"
    echo "  tarvoss-cli peak resident set:   ${peak[$seconds]} KiB"
    verdict "$t_cli <= 3 * $t_cp" "at most 3 x the time of cp"
    verdict "$t_sox >= 10 * $t_cli" "at least 10 x faster than sox compand"
    verdict "$t_ffmpeg >= 3 * $t_cli" "at least 3 x faster than ffmpeg dynaudnorm"

    input24=$work/in-$seconds-24.wav
    inflac=$work/in-$seconds.flac
    sox "$input" -b 24 "$input24"
    flac -s -f -o "$inflac" "$input"
    cat "$input24" "$inflac" >/dev/null
    t_24=$(best_seconds "$repeat" "$cli" level "$input24" "$work/out.wav")
    t_flac=$(best_seconds "$repeat" "$cli" level "$inflac" "$work/out.flac")
    t_flac_encode=$(best_seconds "$repeat" flac -s -f -o "$work/out.flac" "$input")
    t_flac_decode=$(best_seconds "$repeat" flac -s -d -f -o "$work/out.wav" "$inflac")
    t_flac_own=$(echo "$t_flac_encode + $t_flac_decode" | bc -l)
    peak24[$seconds]=$(peak_kib "$cli" level "$input24" "$work/out.wav")
    peakflac[$seconds]=$(peak_kib "$cli" level "$inflac" "$work/out.flac")
    printf '  %-28s %9s s\n' "tarvoss-cli level, 24-bit" "$t_24" "tarvoss-cli level, FLAC" \
        "$t_flac" "flac encode + decode" "$(printf '%.3f' "$t_flac_own")"
    echo "  24-bit / 16-bit:                 $(ratio "$t_24" "$t_cli") x"
    echo "  FLAC / (flac encode + decode):   $(ratio "$t_flac" "$t_flac_own") x"
    echo "  peak resident set, 24-bit, FLAC: ${peak24[$seconds]} KiB, ${peakflac[$seconds]} KiB"
    verdict "$t_24 <= 1.5 * $t_cli" "24-bit WAVE in at most 1.5 x the 16-bit time"
    rm -f "$input" "$input24" "$inflac"
done

echo "== peak resident set of tarvoss-cli: ${peak[3600]} KiB (60 min), ${peak[600]} KiB (10 min)"
# "The same" allows what the C library's and the kernel's bookkeeping move between runs.
verdict "${peak[3600]} < 8192 && ${peak[600]} < 8192" "under 8 MB for both lengths"
verdict "${peak[3600]} - ${peak[600]} <= 256 && ${peak[600]} - ${peak[3600]} <= 256" \
    "the same for both lengths (within 256 KiB)"
for kind in 24 flac; do
    declare -n kindPeak=peak$kind
    verdict "${kindPeak[3600]} - ${kindPeak[600]} <= 256 && ${kindPeak[600]} - ${kindPeak[3600]} <= 256" \
        "$kind: peak resident set the same for both lengths (within 256 KiB)"
done
exit "$missed"
