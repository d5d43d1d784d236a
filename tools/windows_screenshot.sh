#!/usr/bin/env bash
# Takes the README's picture of the Windows viewer: morvane.exe from the
# Windows cross build shows the sample PE under Wine on a private Xvfb
# server, with thumbnail 2 (.rdata) chosen; the window's client area is
# saved as docs/windows-viewer.png. Then E shows the entropy profile with
# that section's range marked and the mouse rests on it: the window and its
# tool tip are saved as docs/windows-viewer-numbers.png.
#   tools/windows_screenshot.sh [BUILD_DIR]    (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
source tools/wine_x11.sh
cmake --build "$dir" -j2 --target morvane morvane-sample-pe >/dev/null

use_wine /usr/lib/wine/wine64 "$PWD/$dir/wine-prefix-gui"
make_scratch
start_xvfb

wine "$dir/morvane-sample-pe.exe" "$(wine_path "$work/prog.exe")"
# With a save path the close request exports and ends without a question.
wine "$dir/morvane.exe" -s "$(wine_path "$work/out.bmp")" "$(wine_path "$work/prog.exe")" &
program_pid=$!
viewer=$(wait_for_window '^morvane$')
xdotool mousemove --window "$viewer" 284 100 click 1
# Away from the buttons, so that none is drawn hot.
xdotool mousemove --window "$viewer" 10 10
sleep 1
window_shot "$viewer" "$work/shot.ppm"
mkdir -p docs
convert "$work/shot.ppm" -strip -define png:compression-level=9 docs/windows-viewer.png

# E, and the mouse resting on the profile until the tool tip shows.
xdotool windowfocus "$viewer" key e
xdotool mousemove --window "$viewer" 40 100
sleep 2
eval "$(xdotool getwindowgeometry --shell "$viewer")"
import -window root -crop "336x200+$X+$Y" +repage -depth 8 "$work/numbers.ppm"
convert "$work/numbers.ppm" -strip -define png:compression-level=9 docs/windows-viewer-numbers.png
xdotool windowfocus "$viewer" key alt+F4
wait "$program_pid"
program_pid=
identify docs/windows-viewer.png docs/windows-viewer-numbers.png
