#!/usr/bin/env bash
# Installs what is missing, builds Tarvoss, levels a demo recording that the project makes
# itself, and opens the desktop program when there is a display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOSS_BUILD_TESTS=OFF \
    -DTARVOSS_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)" --target tarvoss-cli make-demo-recording
if cmake --build build --target help | grep -q '^tarvoss:'; then
    cmake --build build -j "$(nproc)" --target tarvoss
fi

demo=build/demo
mkdir -p "$demo"
./build/TARVOSS/make-demo-recording "$demo/demo-input.wav"
./build/TARVOSS/tarvoss-cli level "$demo/demo-input.wav" "$demo/demo-levelled.wav" \
    --log "$demo/demo.log"
echo "Input:    $(realpath "$demo/demo-input.wav")"
echo "Levelled: $(realpath "$demo/demo-levelled.wav")"
echo "Log:      $(realpath "$demo/demo.log")"

if [ -x build/TARVOSS/tarvoss ]; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "Opening the desktop program..."
        (cd "$demo" && exec ../TARVOSS/tarvoss)
    else
        echo "The desktop program (build/TARVOSS/tarvoss) needs a display; none is set."
    fi
fi
