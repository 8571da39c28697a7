#!/usr/bin/env bash
# tarvoss-cli on every form of sample and container beside the speed of its bytes: an hour of
# stereo 44.1 kHz (made by make-demo-recording) levelled as 16-bit, 24-bit and float WAVE
# against cp of the same file; ten minutes of it as Ogg Vorbis and MP3 against ffmpeg's decode
# of the same file (ffmpeg -i X -f null -); and four hours of float (an RF64 file past 4 GiB)
# against one hour, per frame. Every figure is the median of ROUNDS interleaved rounds, each
# round running every command once, so that a change in the shared machine's load falls on all
# alike; beside each median, the fastest and slowest round, and the median of the processor time
# (user and system, all threads) that the command took, which the load moves less than the wall
# time. The load average is printed before and after. The 16-bit output's checksum is printed:
# it is the same for every version that keeps the levelling's bytes.
#
# Usage: bench/bench_forms.sh [BUILD_DIR]   (default: build)
# Environment: WORK_DIR (default: a new folder under TMPDIR; 13 GB while the four hours are
# levelled), ROUNDS (9), HOURS_LONG (4; 0 leaves out the long recording).
# Targets: 16-bit at most 1.0 x cp; 24-bit and float at most 1.2 x cp; Ogg Vorbis and MP3 at
# most 1.2 x ffmpeg's decode; four hours at most 1.1 x the time per frame of one hour.
# Exit status 1 when a target is missed.
set -euo pipefail

build=${1:-build}
cli=$build/TARVOSS/tarvoss-cli
demo=$build/TARVOSS/make-demo-recording
rounds=${ROUNDS:-9}
long_hours=${HOURS_LONG:-4}
for tool in "$cli" "$demo"; do
    [[ -x $tool ]] || { echo "missing $tool: build the targets tarvoss-cli and make-demo-recording" >&2; exit 2; }
done
for tool in sox ffmpeg bc md5sum; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/tarvoss-forms-XXXXXX")}
mkdir -p "$work"
cleanup() { rm -f "$work"/in-* "$work"/out.*; }
trap cleanup EXIT

# seconds INPUT COMMAND...: the wall-clock time of one run and the processor time it took, in
# seconds ("wall cpu"), the outputs removed and the input read into the page cache first, so
# that neither command of a pair pays for the other's reading (the long recording's gigabytes
# push the others out of it).
seconds() {
    rm -f "$work"/out.*
    sync
    cat "$1" >/dev/null
    shift
    local TIMEFORMAT='%3R %3U %3S' took wall user system
    took=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    read -r wall user system <<<"$took"
    printf '%s %s' "$wall" "$(echo "$user + $system" | bc -l)"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# spread TIMES...: "fastest-slowest".
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 {low = $1} {high = $1} END {printf "%.2f-%.2f", low, high}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
# The free memory in MiB: where little is left, the kernel's cost of finding pages for an output
# (a good part of a run's processor time) moves by several times.
free_mib() { awk '/^MemFree/ {printf "%d", $2 / 1024}' /proc/meminfo; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
missed=0
verdict() { # verdict CONDITION TEXT
    if (($(echo "$1" | bc -l))); then echo "  met:    $2"; else echo "  MISSED: $2"; missed=1; fi
}

echo "== making the recordings in $work ($(nproc) cores, load average $(load))"
"$demo" "$work/in-16.wav" --seconds 3600 >/dev/null
sox "$work/in-16.wav" -b 24 "$work/in-24.wav"
sox "$work/in-16.wav" -e floating-point -b 32 "$work/in-float.wav"
sox "$work/in-16.wav" -t wav - trim 0 600 2>/dev/null | ffmpeg -v error -y -f wav -i - -c:a libvorbis -q:a 4 "$work/in-10.ogg"
sox "$work/in-16.wav" -t wav - trim 0 600 2>/dev/null | ffmpeg -v error -y -f wav -i - -c:a libmp3lame -b:a 192k "$work/in-10.mp3"
if ((long_hours > 0)); then
    "$demo" "$work/in-long-16.wav" --seconds $((long_hours * 3600)) >/dev/null
    ffmpeg -v error -y -i "$work/in-long-16.wav" -c:a pcm_f32le -rf64 auto "$work/in-long-float.wav"
    rm -f "$work/in-long-16.wav"
fi

level() { "$cli" level -q --force "$1" "$work/out.wav"; }
decode() { ffmpeg -v error -i "$1" -f null -; }
declare -A times cpu
add() { # add KEY "WALL CPU"
    local wall used
    read -r wall used <<<"$2"
    times[$1]+="$wall "
    cpu[$1]+="$used "
}
echo "== timing, load average $(load), free memory $(free_mib) MiB"
for ((round = 0; round < rounds; ++round)); do
    for depth in 16 24 float; do
        add "level-$depth" "$(seconds "$work/in-$depth.wav" level "$work/in-$depth.wav")"
        add "cp-$depth" "$(seconds "$work/in-$depth.wav" cp "$work/in-$depth.wav" "$work/out.cp")"
    done
    for form in ogg mp3; do
        add "level-$form" "$(seconds "$work/in-10.$form" level "$work/in-10.$form")"
        add "ffmpeg-$form" "$(seconds "$work/in-10.$form" decode "$work/in-10.$form")"
    done
done
# The long recording in rounds of its own, beside the hour of float: what its outputs leave the
# kernel to do (gigabytes to write back and free) would otherwise fall on the next round's
# first commands.
if ((long_hours > 0)); then
    echo "== the long recording's rounds, load average $(load), free memory $(free_mib) MiB"
    for ((round = 0; round < rounds; ++round)); do
        add level-hour "$(seconds "$work/in-float.wav" level "$work/in-float.wav")"
        add level-long "$(seconds "$work/in-long-float.wav" level "$work/in-long-float.wav")"
        add cp-hour "$(seconds "$work/in-float.wav" cp "$work/in-float.wav" "$work/out.cp")"
        add cp-long "$(seconds "$work/in-long-float.wav" cp "$work/in-long-float.wav" "$work/out.cp")"
    done
fi
declare -A m range c
for key in "${!times[@]}"; do
    # shellcheck disable=SC2086 # the times are words
    m[$key]=$(median ${times[$key]})
    # shellcheck disable=SC2086
    range[$key]=$(spread ${times[$key]})
    # shellcheck disable=SC2086
    c[$key]=$(median ${cpu[$key]})
done
echo "== timed, load average $(load), free memory $(free_mib) MiB"
echo "== every command: median wall time, [fastest-slowest round], median processor time"
for key in $(printf '%s\n' "${!times[@]}" | sort); do
    printf '  %-12s %8s s  [%s]  cpu %8s s\n' "$key" "${m[$key]}" "${range[$key]}" "${c[$key]}"
done

echo "== an hour of stereo 44.1 kHz WAVE, medians of $rounds interleaved rounds"
printf '  %-8s %12s %12s %10s %12s\n' "samples" "tarvoss-cli" "cp" "ratio" "cpu ratio"
for depth in 16 24 float; do
    printf '  %-8s %10s s %10s s %9s x %11s x   (%s bytes)\n' "$depth" "${m[level-$depth]}" \
        "${m[cp-$depth]}" "$(ratio "${m[level-$depth]}" "${m[cp-$depth]}")" \
        "$(ratio "${c[level-$depth]}" "${c[cp-$depth]}")" "$(stat -c %s "$work/in-$depth.wav")"
done
level "$work/in-16.wav"
echo "  16-bit output: md5 $(md5sum <"$work/out.wav" | cut -d' ' -f1)"
verdict "${m[level-16]} <= 1.0 * ${m[cp-16]}" "16-bit at most 1.0 x cp"
verdict "${m[level-24]} <= 1.2 * ${m[cp-24]}" "24-bit at most 1.2 x cp"
verdict "${m[level-float]} <= 1.2 * ${m[cp-float]}" "float at most 1.2 x cp"

echo "== ten minutes as Ogg Vorbis (q 4) and MP3 (192 kb/s), levelled into WAVE"
printf '  %-8s %12s %12s %10s\n' "form" "tarvoss-cli" "ffmpeg -f null" "ratio"
for form in ogg mp3; do
    printf '  %-8s %10s s %12s s %9s x\n' "$form" "${m[level-$form]}" "${m[ffmpeg-$form]}" \
        "$(ratio "${m[level-$form]}" "${m[ffmpeg-$form]}")"
    verdict "${m[level-$form]} <= 1.2 * ${m[ffmpeg-$form]}" "$form at most 1.2 x ffmpeg's decode"
done

if ((long_hours > 0)); then
    echo "== $long_hours hours of float (RF64, $(stat -c %s "$work/in-long-float.wav") bytes) against one hour"
    per_long=$(echo "${m[level-long]} / $long_hours" | bc -l)
    cp_per_long=$(echo "${m[cp-long]} / $long_hours" | bc -l)
    echo "  tarvoss-cli: ${m[level-long]} s against ${m[level-hour]} s:" \
        "$(ratio "$per_long" "${m[level-hour]}") x the time per frame of one hour"
    echo "  cp:          ${m[cp-long]} s against ${m[cp-hour]} s:" \
        "$(ratio "$cp_per_long" "${m[cp-hour]}") x the time per frame of one hour;" \
        "tarvoss-cli / cp: $(ratio "${m[level-long]}" "${m[cp-long]}") x"
    verdict "$per_long <= 1.1 * ${m[level-hour]}" "$long_hours hours at most 1.1 x the time per frame of one hour"
fi
exit "$missed"
