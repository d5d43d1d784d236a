#!/usr/bin/env bash
# The Windows program's viewer as a user meets it: morvane.exe under Wine in
# a real window on a private Xvfb server, driven with real input.
#   real_window_test.sh MORVANE_EXE SAMPLE_PE_EXE WINE64 PREFIX PROBE_EXE
# Shows a sample PE, checks the client size and that the large view is
# exactly the exported histogram 0, clicks thumbnail 2 and checks that its
# histogram is shown, asks the window to close, answers Yes, types a file
# name into the save dialog and checks the export and the exit code. Then the
# same window with -l (logarithmic scale) against the images exported with
# -l. Then the numbers: the mouse over the large view brings a tool tip
# whose text is checked against the counts of the data export, L switches
# to the logarithmic pictures and E to the entropy profile with the shown
# histogram's range marked (drawn by PROBE_EXE). Then a PE with 20 sections is moved through with the wheel and the
# keys, each step checked against the exported histogram that must be shown,
# and Escape must bring the save question. Last, a run without any display
# must end with a clear message and exit code 1.
set -euo pipefail
morvane=$1
sample_pe=$2
probe=$5
fail() {
  echo "FAILED: $*" >&2
  if [[ -f "$work/stderr.txt" ]]; then sed 's/^/  program: /' "$work/stderr.txt" >&2; fi
  exit 1
}

# Waits up to 30 s for the program to end after STEP and fails unless it
# ended with exit code 0 (SUFFIX follows the code in that message).
expect_program_end() {  # expect_program_end STEP SUFFIX
  local status=0
  for _ in $(seq 300); do
    if ! kill -0 "$program_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after $1"
  wait "$program_pid" || status=$?
  program_pid=
  ((status == 0)) || fail "exit code $status$2"
}

source "$(dirname "$0")/../../../tools/wine_x11.sh"
use_wine "$3" "$4"
make_scratch
start_xvfb || fail "no Xvfb"

# The sample and the reference images, exported by the program itself.
wine "$sample_pe" "$(wine_path "$work/prog.exe")" || fail "sample PE not written"
wine "$morvane" -n -s "$(wine_path "$work/ref.bmp")" "$(wine_path "$work/prog.exe")" >/dev/null ||
  fail "reference export failed"
[[ -f "$work/ref.bmp" && -f "$work/ref.sec02..rdata.bmp" ]] || fail "reference images missing"
[[ $(pixels_differing "$work/ref.bmp" "$work/ref.sec02..rdata.bmp") != 0 ]] ||
  fail "histograms 0 and 2 must differ for this test to mean anything"

# No save path: closing the window leads to the save prompt.
wine "$morvane" "$(wine_path "$work/prog.exe")" >"$work/stdout.txt" 2>"$work/stderr.txt" &
program_pid=$!

viewer=$(wait_for_window '^morvane$') || fail "no viewer window"
window_shot "$viewer" "$work/first.ppm"
size=$(identify -format '%wx%h' "$work/first.ppm")
[[ "$size" == 336x200 ]] || fail "client area is $size, not 336x200"
wait_until_shown "$viewer" "$work/ref.bmp" "$work/shot.ppm" || fail "the large view is not histogram 0"

# Thumbnail button 2 (.rdata) is at (1, 80) in the column at x = 256.
xdotool mousemove --window "$viewer" 284 100 click 1
wait_until_shown "$viewer" "$work/ref.sec02..rdata.bmp" "$work/shot.ppm" ||
  fail "clicking thumbnail 2 did not show histogram 2"

# Alt+F4 reaches the window as WM_CLOSE; the save question follows, with
# the viewer still on screen.
xdotool windowfocus "$viewer"
xdotool key alt+F4
question=$(wait_for_window '^morvane$' "$viewer") || fail "no save question after the close request"
xdotool search --onlyvisible --name '^morvane$' | grep -qx "$viewer" || fail "the viewer left the screen"
# Yes is the default button.
xdotool windowfocus "$question"
xdotool key Return

dialog=$(wait_for_window '^Enter a filename for saving \(\+ \.bmp, \.png or \.jpg\) \.\.\.$') ||
  fail "no save dialog after Yes"
xdotool windowfocus "$dialog"
xdotool type --delay 20 "$(wine_path "$work/saved.png")"
xdotool key Return

expect_program_end "the save dialog" ""
for name in saved.png saved.sec01..text.png saved.sec02..rdata.png saved.sec03..data.png saved.Rest.png; do
  [[ -f "$work/$name" ]] || fail "$name was not written"
done
[[ $(pixels_differing "$work/saved.png" "$work/ref.bmp") == 0 ]] || fail "saved.png is not histogram 0"

# With -l the window and the export show the logarithmic pictures, the same
# the headless export draws. A save path is given: closing asks nothing.
wine "$morvane" -l -n -s "$(wine_path "$work/log.bmp")" "$(wine_path "$work/prog.exe")" >/dev/null ||
  fail "logarithmic reference export failed"
[[ $(pixels_differing "$work/log.sec02..rdata.bmp" "$work/ref.sec02..rdata.bmp") != 0 ]] ||
  fail "-l must change histogram 2 for this test to mean anything"
wine "$morvane" -l -s "$(wine_path "$work/logsaved.bmp")" "$(wine_path "$work/prog.exe")" \
  >"$work/stdout.txt" 2>"$work/stderr.txt" &
program_pid=$!
viewer=$(wait_for_window '^morvane$') || fail "no viewer window with -l"
wait_until_shown "$viewer" "$work/log.bmp" "$work/shot.ppm" || fail "with -l the large view is not histogram 0"
xdotool mousemove --window "$viewer" 284 100 click 1
wait_until_shown "$viewer" "$work/log.sec02..rdata.bmp" "$work/shot.ppm" ||
  fail "with -l clicking thumbnail 2 did not show histogram 2"
xdotool windowfocus "$viewer"
xdotool key alt+F4
expect_program_end "the close request with -l" " with -l"
for name in logsaved.bmp logsaved.sec02..rdata.bmp; do
  reference=${name/logsaved/log}
  [[ $(pixels_differing "$work/$name" "$work/$reference") == 0 ]] || fail "$name is not $reference"
done

# The readout, L and E. The expected readout comes from the data export's
# counts: byte 0x41 over the upper half, the most frequent byte over the
# lower half.
wine "$morvane" -n -s "$(wine_path "$work/data.json")" "$(wine_path "$work/prog.exe")" >/dev/null ||
  fail "data export failed"
readout() {  # readout JSON HISTOGRAM X Y
  /usr/bin/python3 - "$@" <<'PY'
import json, sys
histogram = json.load(open(sys.argv[1]))["histograms"][int(sys.argv[2])]
counts, x, y = histogram["counts"], int(sys.argv[3]), int(sys.argv[4])
total = sum(counts)
prefix, byte = "", x
if y >= 100:
    byte = sorted(range(256), key=lambda b: (-counts[b], b))[x]
    prefix = "rank %d: " % (x + 1)
hundredths = (counts[byte] * 20000 + total) // (2 * total)
print("%sbyte 0x%02X (%d): %d of %d bytes, %d.%02d%%" %
      (prefix, byte, byte, counts[byte], total, hundredths // 100, hundredths % 100))
PY
}
# Waits until the viewer's tool tip shows $1.
wait_for_readout() {
  local deadline=$((SECONDS + 10)) shown=
  while ((SECONDS < deadline)); do
    shown=$(wine "$probe" readout 2>/dev/null | tr -d '\r') || true
    [[ "$shown" == "$1" ]] && return 0
    sleep 0.2
  done
  echo "the tool tip shows '$shown', not '$1'" >&2
  return 1
}
wine "$probe" profile "$(wine_path "$work/prog.exe")" 0 "$(wine_path "$work/profile0.bmp")" ||
  fail "profile picture 0 not drawn"
wine "$probe" profile "$(wine_path "$work/prog.exe")" 2 "$(wine_path "$work/profile2.bmp")" ||
  fail "profile picture 2 not drawn"
[[ $(pixels_differing "$work/profile0.bmp" "$work/profile2.bmp") != 0 ]] ||
  fail "the marked ranges of histograms 0 and 2 must differ for this test to mean anything"

wine "$morvane" -s "$(wine_path "$work/numbers.bmp")" "$(wine_path "$work/prog.exe")" \
  >"$work/stdout.txt" 2>"$work/stderr.txt" &
program_pid=$!
viewer=$(wait_for_window '^morvane$') || fail "no viewer window for the numbers"
wait_until_shown "$viewer" "$work/ref.bmp" "$work/shot.ppm" || fail "the large view is not histogram 0"
xdotool mousemove --window "$viewer" 65 10
wait_for_readout "$(readout "$work/data.json" 0 65 10)" || fail "no readout of byte 0x41 in histogram 0"
xdotool mousemove --window "$viewer" 0 150
wait_for_readout "$(readout "$work/data.json" 0 0 150)" || fail "no readout of rank 1 in histogram 0"
xdotool mousemove --window "$viewer" 284 100 click 1
wait_until_shown "$viewer" "$work/ref.sec02..rdata.bmp" "$work/shot.ppm" || fail "thumbnail 2 not shown"
xdotool mousemove --window "$viewer" 65 10
wait_for_readout "$(readout "$work/data.json" 2 65 10)" || fail "no readout of byte 0x41 in histogram 2"
# Away from the large view, the tip goes.
xdotool mousemove --window "$viewer" 300 190
for _ in $(seq 50); do wine "$probe" readout >/dev/null 2>&1 || break; sleep 0.2; done
wine "$probe" readout >/dev/null 2>&1 && fail "the tool tip stayed with the mouse off the large view"

xdotool windowfocus "$viewer"
xdotool key l
wait_until_shown "$viewer" "$work/log.sec02..rdata.bmp" "$work/shot.ppm" ||
  fail "L did not show the logarithmic histogram 2"
xdotool key e
wait_until_shown "$viewer" "$work/profile2.bmp" "$work/shot.ppm" || fail "E did not show the profile with range 2 marked"
xdotool key Home
wait_until_shown "$viewer" "$work/profile0.bmp" "$work/shot.ppm" || fail "Home in the profile did not mark range 0"
xdotool key e
wait_until_shown "$viewer" "$work/log.bmp" "$work/shot.ppm" ||
  fail "E again did not bring back the logarithmic histogram 0"
xdotool key l
wait_until_shown "$viewer" "$work/ref.bmp" "$work/shot.ppm" || fail "L again did not bring back the linear histogram 0"
size=$(identify -format '%wx%h' "$work/shot.ppm")
[[ "$size" == 336x200 ]] || fail "after L and E the client area is $size, not 336x200"
xdotool key alt+F4
expect_program_end "the close request (numbers)" " (numbers)"
# The export does not follow the window's scale or profile.
[[ $(pixels_differing "$work/numbers.bmp" "$work/ref.bmp") == 0 ]] || fail "numbers.bmp is not histogram 0"

# A PE with 20 sections and bytes after the last: 22 thumbnails, the
# wheel and the keys.
wine "$sample_pe" "$(wine_path "$work/many.exe")" 20 || fail "20-section PE not written"
wine "$morvane" -n -s "$(wine_path "$work/many.bmp")" "$(wine_path "$work/many.exe")" >/dev/null ||
  fail "reference export of the 20-section PE failed"
# The exported histogram $1 of many.exe.
many_reference() {
  local file
  case $1 in
    0) file=$work/many.bmp ;;
    rest) file=$work/many.Rest.bmp ;;
    *) file=$(printf '%s/many.sec%02d.' "$work" "$1")
       file=$(ls "$file"*.bmp) ;;
  esac
  [[ -f "$file" ]] || fail "reference image $1 missing"
  echo "$file"
}
wine "$morvane" "$(wine_path "$work/many.exe")" >"$work/stdout.txt" 2>"$work/stderr.txt" &
program_pid=$!
viewer=$(wait_for_window '^morvane$') || fail "no viewer window for the 20-section PE"
wait_until_shown "$viewer" "$(many_reference 0)" "$work/shot.ppm" || fail "the large view is not histogram 0"

# Five notches down over the column show thumbnails 5 to 9, so the button
# at y = 80 is thumbnail 7.
xdotool mousemove --window "$viewer" 296 100 click --repeat 5 --delay 50 5
xdotool mousemove --window "$viewer" 284 100 click 1
wait_until_shown "$viewer" "$(many_reference 7)" "$work/shot.ppm" ||
  fail "after five wheel notches the third button in sight is not thumbnail 7"

xdotool windowfocus "$viewer"
xdotool key Down
wait_until_shown "$viewer" "$(many_reference 8)" "$work/shot.ppm" || fail "Down from 7 did not show histogram 8"
xdotool key End
wait_until_shown "$viewer" "$(many_reference rest)" "$work/shot.ppm" || fail "End did not show the rest"
# The column followed to its end: the button at y = 120 is thumbnail 20.
xdotool mousemove --window "$viewer" 284 140 click 1
wait_until_shown "$viewer" "$(many_reference 20)" "$work/shot.ppm" || fail "End did not scroll the rest into view"
xdotool windowfocus "$viewer"
xdotool key Home Page_Down
wait_until_shown "$viewer" "$(many_reference 1)" "$work/shot.ppm" || fail "Home, Page Down did not show histogram 1"

# Escape asks to close as the close box does: the save question comes, with
# the viewer still on screen. No (Tab from the default Yes, then Space)
# ends the run without saving.
xdotool key Escape
question=$(wait_for_window '^morvane$' "$viewer") || fail "no save question after Escape"
xdotool search --onlyvisible --name '^morvane$' | grep -qx "$viewer" || fail "the viewer left the screen"
xdotool windowfocus "$question"
xdotool key Tab space
expect_program_end "No" " after No"
[[ $(ls "$work" | grep -c '^many\.') == 23 ]] || fail "No must save nothing"

# Without a display no window can be created: one line on standard error,
# exit code 1, and no hang, for the viewer and for the open-file dialog. A
# fresh start of the prefix, so that its desktop has no display either.
stop_wine
for args in "$(wine_path "$work/prog.exe")" ""; do
  status=0
  env -u DISPLAY timeout 60 "$wine_loader" "$morvane" ${args:+"$args"} >/dev/null 2>"$work/stderr.txt" || status=$?
  ((status == 1)) || fail "without a display (arguments: '$args'): exit code $status, not 1"
  grep -q "^ERROR: Can't open a window (CreateWindowExW failed.*); use -n -s FILE to export without a window$" \
    "$work/stderr.txt" || fail "without a display (arguments: '$args'): no message on standard error"
done

echo "passed"
