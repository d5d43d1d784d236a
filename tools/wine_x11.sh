# Helpers for running the Windows build's window under Wine on a private
# Xvfb server, sourced by the viewer's tests and the screenshot script.
# Needs Xvfb, xdotool and ImageMagick (Debian: xvfb, xdotool, imagemagick).
#
# The window tests use a Wine prefix of their own: Wine decides once per
# desktop, when its first program starts, whether it has a display, and the
# rest of the suite runs its programs without one.

# Runs Wine programs with the 64-bit loader $1 in the prefix $2 (created on
# first use): `wine PROGRAM ARGS...`.
use_wine() {
  wine_loader=$1
  export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}
wine() { "$wine_loader" "$@"; }
# Ends every program of the prefix and its server.
stop_wine() {
  if [[ -n "${wine_loader:-}" ]]; then "$(dirname "$wine_loader")/wineserver" -k 2>/dev/null || true; fi
}

# Starts Xvfb on a display number it picks itself (-displayfd) and exports
# DISPLAY; XVFB_PID is the server. Fails when the server does not start.
start_xvfb() {
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  XVFB_PID=$!
  if ! read -r -t 20 number <"$fifo"; then
    rm -f "$fifo"
    echo "Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$number"
}

stop_xvfb() {
  if [[ -n "${XVFB_PID:-}" ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

# The unix path $1 as a Windows program under Wine sees it (drive Z:).
wine_path() { printf 'Z:%s' "${1//\//\\}"; }

# Prints the id of the first visible window whose title matches the regular
# expression $1 and that is none of the ids after it; waits up to 30 s.
wait_for_window() {
  local pattern=$1
  shift
  local deadline=$((SECONDS + 30)) id
  while ((SECONDS < deadline)); do
    for id in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
      if [[ " $* " != *" $id "* ]]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# Saves window $1 as the 24-bit picture $2 (its client area: without a
# window manager Wine draws no frame).
window_shot() { import -window "$1" -depth 8 "$2"; }

# Number of pixels that differ between the top left corner of picture $1
# and the whole of picture $2.
pixels_differing() {
  local size
  size=$(identify -format '%wx%h' "$2")
  convert "$1" -crop "${size}+0+0" +repage "$1.crop.ppm"
  compare -metric AE "$1.crop.ppm" "$2" null: 2>&1 || true
}

# Waits up to 10 s until window $1 shows picture $2 in its top left corner;
# $3 is a scratch file.
wait_until_shown() {
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    if window_shot "$1" "$3" && [[ $(pixels_differing "$3" "$2") == 0 ]]; then return 0; fi
    sleep 0.2
  done
  return 1
}

# A scratch folder $work; at exit the program started in the background
# ($program_pid, when set), the Xvfb server and the folder go.
make_scratch() {
  work=$(mktemp -d)
  program_pid=
  trap remove_scratch EXIT
}
remove_scratch() {
  if [[ -n "${program_pid:-}" ]]; then kill "$program_pid" 2>/dev/null || true; fi
  stop_wine
  stop_xvfb
  rm -rf "$work"
}
