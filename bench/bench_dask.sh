#!/usr/bin/env bash
# tarvoss-dask with a scheduler and WORKERS workers (one thread each) on this machine against
# tarvoss-cli -j WORKERS, on FILES recordings of LENGTH seconds (make-demo-recording, a seed per
# file): the defaults, --measure and the speech mode with the shared transfer, and the defaults
# with the bytes transfer on BYTES_FILES of them; ROUNDS interleaved rounds, medians. Prints the
# wall time, files and MB a second of each, the ratio (the driver's fixed start - Python, its
# imports, connecting - on its own line and not in the ratio), the cluster's start-up, an empty
# task's cost, the time per task over the engine's own, and whether every output is the
# command line's byte for byte; first, level_array on ten minutes of 16-bit stereo against
# tarvoss-cli on the same frames in a WAVE file. The figures also go to WORK_DIR/bench_dask.json.
#
# Usage: bench/bench_dask.sh [BUILD_DIR]   (default: build)
# Environment: FILES (200), LENGTH (60), WORKERS (4), ROUNDS (5), BYTES_FILES (40), WORK_DIR
# (default: a new folder under TMPDIR; 2.1 GB of input for the defaults, and as much output),
# CASES (array,defaults,measure,speech,bytes: the comparisons to make, "bytes" the defaults
# with the bytes transfer). Each comparison also prints where the driver's time went and how
# the tasks went through the cluster (see the report's "timing").
# Exit status 1 when an output differs from the command line's.
set -euo pipefail
build=${1:-build}
for tool in "$build/TARVOSS/tarvoss-cli" "$build/TARVOSS/make-demo-recording" \
            "$build/python/tarvoss-dask"; do
    [[ -x $tool ]] || { echo "missing $tool: build with the Python module (-DTARVOSS_PYTHON=ON)" >&2; exit 2; }
done
/usr/bin/python3 -c 'import distributed' 2>/dev/null ||
    { echo "missing python3-distributed (bash tools/install-deps.sh all)" >&2; exit 2; }
exec /usr/bin/python3 "$(dirname "$0")/bench_dask.py" "$build"
