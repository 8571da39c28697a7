#!/usr/bin/env bash
# Batch levelling speed of tarvoss-cli: FILES recordings of SECONDS seconds each (stereo
# 44.1 kHz, made by make-demo-recording with a seed per file) levelled into a folder with
# -j 1, 2, 4 and the number of cores; each time is the best of REPEAT runs, and the speed-up is
# the time with -j 1 over the time with -j N. The outputs of every -j are checked to be the
# bytes of the -j 1 run.
#
# Then the memory of a job: the peak resident set of -j 1 and of -j with every core, and per
# job; and one core against itself: -j 1 pinned to one core (taskset) against a single level
# call per file pinned to the same core, by the medians of PINNED_ROUNDS interleaved rounds.
#
# Usage: bench/bench_batch.sh [BUILD_DIR]   (default: build)
# Environment: FILES (200), LENGTH (seconds per file, 60), REPEAT (1), PINNED_ROUNDS (3), WORK_DIR
# (default: a new folder under TMPDIR; FILES x SECONDS s of input and as much output, 2.1 GB for
# the defaults).
# Targets: at most 10 MB of peak memory a job with every core; -j 1 on one core no slower than
# a level call per file.
# Exit status 1 when a run fails, its outputs differ from those of -j 1, or a target is missed.
set -euo pipefail

build=${1:-build}
cli=$build/TARVOSS/tarvoss-cli
demo=$build/TARVOSS/make-demo-recording
files=${FILES:-200}
seconds=${LENGTH:-60}
repeat=${REPEAT:-1}
for tool in "$cli" "$demo"; do
    [[ -x $tool ]] || { echo "missing $tool: build the targets tarvoss-cli and make-demo-recording" >&2; exit 2; }
done
command -v bc >/dev/null || { echo "missing bc" >&2; exit 2; }

work=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/tarvoss-batch-XXXXXX")}
mkdir -p "$work/in"
cleanup() { rm -rf "$work/in" "$work/out" "$work/reference"; }
trap cleanup EXIT

echo "== making $files recordings of $seconds s in $work/in"
for ((index = 0; index < files; ++index)); do
    name=$(printf 'rec-%03d.wav' "$index")
    [[ -f $work/in/$name ]] || "$demo" "$work/in/$name" --seconds "$seconds" --seed "$index" >/dev/null
done
# Written out and in the page cache, as for every run after the first.
sync
cat "$work"/in/*.wav >/dev/null
input_bytes=$(du -sb "$work/in" | cut -f1)
audio_seconds=$((files * seconds))

# best_seconds JOBS: the shortest wall-clock time of REPEAT runs with -j JOBS, in seconds; the
# outputs of the last run stay in $work/out.
best_seconds() {
    local jobs=$1 best="" start end elapsed
    for ((run = 0; run < repeat; ++run)); do
        rm -rf "$work/out"
        sync
        start=$EPOCHREALTIME
        "$cli" level -q -j "$jobs" "$work/in" -o "$work/out" >/dev/null
        end=$EPOCHREALTIME
        elapsed=$(echo "$end - $start" | bc -l)
        if [[ -z $best ]] || (($(echo "$elapsed < $best" | bc -l))); then
            best=$elapsed
        fi
    done
    printf '%.3f' "$best"
}

cores=$(nproc)
job_counts=(1 2 4)
((cores > 4)) && job_counts+=("$cores")
((cores == 3)) && job_counts=(1 2 3)

failed=0
declare -A time
for jobs in "${job_counts[@]}"; do
    time[$jobs]=$(best_seconds "$jobs")
    if [[ $jobs == 1 ]]; then
        rm -rf "$work/reference"
        mv "$work/out" "$work/reference"
    elif ! diff -rq "$work/reference" "$work/out" >/dev/null; then
        echo "  the outputs of -j $jobs differ from those of -j 1" >&2
        failed=1
    fi
done

echo "== $files files, $audio_seconds s of sound, $((input_bytes / 1000000)) MB in; $cores cores"
printf '  %-6s %10s %12s %12s %9s\n' "jobs" "seconds" "x real time" "MB/s" "speed-up"
for jobs in "${job_counts[@]}"; do
    t=${time[$jobs]}
    printf '  %-6s %10s %12.1f %12.1f %8.2fx\n' "-j $jobs" "$t" \
        "$(echo "$audio_seconds / $t" | bc -l)" "$(echo "$input_bytes / 1000000 / $t" | bc -l)" \
        "$(echo "${time[1]} / $t" | bc -l)"
done

verdict() { # verdict CONDITION TEXT
    if (($(echo "$1" | bc -l))); then echo "  met:    $2"; else echo "  MISSED: $2"; failed=1; fi
}

# peak_kib JOBS: the peak resident set of one run with -j JOBS, in KiB.
peak_kib() {
    rm -rf "$work/out"
    /usr/bin/time -v "$cli" level -q -j "$1" "$work/in" -o "$work/out" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident set size/ {print $2}'
}
if [[ -x /usr/bin/time ]]; then
    peak1=$(peak_kib 1)
    peakn=$(peak_kib "$cores")
    echo "== peak resident set: -j 1 $((peak1 / 1024)) MB, -j $cores $((peakn / 1024)) MB:" \
        "$(echo "scale=2; $peakn / 1024 / $cores" | bc -l) MB a job," \
        "$(echo "scale=2; ($peakn - $peak1) / 1024 / ($cores - 1)" | bc -l) MB more for each job past the first"
    verdict "$peakn / 1024 / $cores <= 10" "at most 10 MB a job with -j $cores"
fi

# One core: the first the benchmark may use. The batch's job and the single calls do the same
# work, so the batch may only be slower by what its threads cost on one core.
if command -v taskset >/dev/null; then
    core=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
    pinned_rounds=${PINNED_ROUNDS:-3}
    median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
    batch_times=() single_times=()
    for ((round = 0; round < pinned_rounds; ++round)); do
        rm -rf "$work/out"
        sync
        start=$EPOCHREALTIME
        taskset -c "$core" "$cli" level -q -j 1 "$work/in" -o "$work/out" >/dev/null
        end=$EPOCHREALTIME
        batch_times+=("$(echo "$end - $start" | bc -l)")
        rm -rf "$work/out"
        mkdir -p "$work/out"
        sync
        start=$EPOCHREALTIME
        for input in "$work"/in/*.wav; do
            taskset -c "$core" "$cli" level -q "$input" "$work/out/${input##*/}" >/dev/null
        done
        end=$EPOCHREALTIME
        single_times+=("$(echo "$end - $start" | bc -l)")
    done
    if ! diff -rq "$work/reference" "$work/out" >/dev/null; then
        echo "  the outputs of the single calls differ from those of -j 1" >&2
        failed=1
    fi
    m_batch=$(median "${batch_times[@]}")
    m_single=$(median "${single_times[@]}")
    echo "== on core $core alone, medians of $pinned_rounds interleaved rounds: -j 1 $m_batch s," \
        "a level call per file $m_single s: $(printf '%.2f' "$(echo "$m_batch / $m_single" | bc -l)") x"
    verdict "$m_batch <= $m_single" "-j 1 on one core no slower than a level call per file"
fi
exit "$failed"
