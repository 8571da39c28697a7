#!/usr/bin/env bash
# Installs what is missing, builds Tarvoss, levels a demo recording that the project makes
# itself, and opens the desktop program when there is a display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh run
# Only the programs are built; whatever the cache says about tests and benchmarks stays as it is,
# so tools/test.sh before or after this finds its own settings.
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs" --target tarvoss-cli make-demo-recording
if cmake --build build --target help | grep -q '^tarvoss:'; then
    cmake --build build -j "$jobs" --target tarvoss
fi

demo=build/demo
mkdir -p "$demo"
./build/TARVOSS/make-demo-recording "$demo/demo-input.wav"
# The same recording levelled twice: with the defaults (the gain engine, frame by frame) and with
# the speech mode (phrase by phrase, peaks held under a ceiling), each with its summary, the
# loudness before and after, and a picture of the run.
echo "== The defaults =="
./build/TARVOSS/tarvoss-cli level --force "$demo/demo-input.wav" "$demo/demo-levelled.wav" \
    --measure --plot "$demo/demo-levelled.svg" --log "$demo/demo.log"
echo
echo "== The speech mode (--preset speech) =="
./build/TARVOSS/tarvoss-cli level --force "$demo/demo-input.wav" "$demo/demo-speech.wav" \
    --preset speech --measure --plot "$demo/demo-speech.svg" \
    --gain-trace "$demo/demo-speech-gain.csv"
echo
echo "Input:               $(realpath "$demo/demo-input.wav")"
echo "Levelled (defaults): $(realpath "$demo/demo-levelled.wav")"
echo "  its picture:       $(realpath "$demo/demo-levelled.svg")"
echo "Levelled (speech):   $(realpath "$demo/demo-speech.wav")"
echo "  its picture:       $(realpath "$demo/demo-speech.svg")"
echo "  its gain, 10 ms:   $(realpath "$demo/demo-speech-gain.csv")"
echo "Log:                 $(realpath "$demo/demo.log")"

if [ -x build/TARVOSS/tarvoss ]; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "Opening the desktop program..."
        (cd "$demo" && exec ../TARVOSS/tarvoss)
    else
        echo "The desktop program (build/TARVOSS/tarvoss) needs a display; none is set."
    fi
fi
