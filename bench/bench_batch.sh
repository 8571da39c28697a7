#!/usr/bin/env bash
# Batch levelling speed of tarvoss-cli: FILES recordings of SECONDS seconds each (stereo
# 44.1 kHz, made by make-demo-recording with a seed per file) levelled into a folder with
# -j 1, 2, 4 and the number of cores; each time is the best of REPEAT runs, and the speed-up is
# the time with -j 1 over the time with -j N. The outputs of every -j are checked to be the
# bytes of the -j 1 run.
#
# Usage: bench/bench_batch.sh [BUILD_DIR]   (default: build)
# Environment: FILES (200), LENGTH (seconds per file, 60), REPEAT (1), WORK_DIR (default: a new folder under
# TMPDIR; FILES x SECONDS s of input and as much output, 2.1 GB for the defaults).
# Exit status 1 when a run fails or its outputs differ from those of -j 1.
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
exit "$failed"
