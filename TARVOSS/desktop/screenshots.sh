#!/bin/bash
# Drives the built desktop program on a virtual X server the way a user would (file choosers,
# Transform, the sample dump, Exit), checks what it wrote, and saves screenshots of the main
# dialog and the sample dump dialog.
#
# Usage: TARVOSS/desktop/screenshots.sh BUILD_DIR OUTPUT_DIR
# Needs xvfb-run, xdotool and ImageMagick's import; starts its own Xvfb when DISPLAY is unset.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 BUILD_DIR OUTPUT_DIR" >&2
    exit 2
fi
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

build=$(realpath "$1")
output=$(realpath "$2")
# A fixed folder, so that the paths in the screenshots do not change from run to run.
work=/tmp/tarvoss-demo
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Dialog units to pixels for the dialog font on this server (8-point DejaVu Sans at 96 dpi:
# 7 x 13 pixels per 4 x 8 units); a control is clicked in its middle.
x() { echo $(( ($1 * 7 + 2) / 4 )); }
y() { echo $(( ($1 * 13 + 4) / 8 )); }
click() { # window, x, y, width, height in dialog units
    xdotool mousemove --window "$1" "$(x $(($2 + $4 / 2)))" "$(y $(($3 + $5 / 2)))" click 1
}
choose() { # chooser title, path typed into its file name field
    local chooser
    chooser=$(xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
    xdotool windowfocus --sync "$chooser"
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 5 "$2"
    xdotool key Return
    while xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do sleep 0.1; done
}
type_into() { # window, x, y, width, height of an edit in dialog units, text
    click "$1" "$2" "$3" "$4" "$5"
    xdotool key ctrl+a
    xdotool type --delay 5 "$6"
}
shoot() { # window, file
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    sleep 0.5
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}

"$build/TARVOSS/make-demo-recording" "$work/speech.wav" --seconds 8 >/dev/null
cd "$work"
"$build/TARVOSS/tarvoss" &
program=$!
main=$(xdotool search --sync --onlyvisible --name '^Tarvoss$' | head -1)
sleep 1

click "$main" 7 7 50 14 # Sound File...
choose "Input Sound File" "$work/speech.wav"
choose "Output File" "$work/speech-levelled.wav"
sleep 0.5
shoot "$main" "$output/main-dialog.png"

click "$main" 193 159 50 14 # Transform
sleep 2
"$build/TARVOSS/tarvoss-cli" level "$work/speech.wav" "$work/cli.wav" >/dev/null
cmp "$work/speech-levelled.wav" "$work/cli.wav"
echo "dialog and tarvoss-cli wrote the same levelled file"

click "$main" 7 159 96 14 # Output WAV file samples
dump=$(xdotool search --sync --onlyvisible --name '^Output Wav File Samples$' | head -1)
sleep 1
type_into "$dump" 71 7 240 14 "$work/speech.wav"
type_into "$dump" 71 27 240 14 "$work/speech-levelled.wav"
type_into "$dump" 71 47 240 14 "$work/samples.txt"
type_into "$dump" 91 74 40 14 "44100"
type_into "$dump" 91 92 40 14 "20"
shoot "$dump" "$output/sample-dump-dialog.png"
click "$dump" 197 124 50 14 # OK
while xdotool search --onlyvisible --name '^Output Wav File Samples$' >/dev/null 2>&1; do
    sleep 0.1
done
"$build/TARVOSS/tarvoss-cli" dump "$work/speech.wav" --second "$work/speech-levelled.wav" \
    --output "$work/cli-samples.txt" --every 44100 --count 20 >/dev/null
cmp "$work/samples.txt" "$work/cli-samples.txt"
echo "dialog and tarvoss-cli wrote the same sample dump ($(wc -l <"$work/samples.txt") lines)"

click "$main" 263 158 50 14 # Exit
wait "$program"
grep -q "Transform type 1 4" "$work/Tarvoss.log"
grep -q "OnDestroy, m_pDebugLog=0x" "$work/Tarvoss.log"
echo "Tarvoss.log holds the run and OnDestroy"
