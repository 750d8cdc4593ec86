#!/usr/bin/env bash
# Runs the real program in a virtual X server: the window must open at
# 770 x 460; a screenshot of it is saved; closing it as a window manager
# would must end the program with exit code 0.
#   window_smoke.sh PROGRAM [SCREENSHOT.png]
# SMOKE_HOME, when set, is the home directory the program sees (only its
# default installation directory shows it).
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  program="$(realpath "$1")"
  shot="${2:+$(realpath -m "$2")}"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  # A copy in a directory of its own: the program writes its payloads
  # beside itself.
  cp "$program" "$work/vlrv2setup"
  mkdir "$work/home"
  HOME="${SMOKE_HOME:-$work/home}" xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$work" "$shot"
  exit $?
fi

work="$2"
shot="$3"
cd "$work"
unset QT_QPA_PLATFORM
./vlrv2setup > program.log 2>&1 &
pid=$!
fail() {
  echo "FAIL: $*"
  cat program.log
  kill "$pid" 2>/dev/null || true
  exit 1
}

wid="$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)" || true
[ -n "$wid" ] || fail "no window appeared"
size="$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
[ "$size" = "770x460" ] || fail "window is $size, not 770x460"
echo "window $wid is $size"
for f in delzip190.dll vlrv2install.exe; do
  [ -f "$f" ] || fail "payload $f was not written beside the program"
done

# Give it the input focus a window manager would give it, and let the
# first paint settle before the picture is taken.
xdotool windowfocus "$wid" 2>/dev/null || true
sleep 1
if [ -n "$shot" ]; then
  mkdir -p "$(dirname "$shot")"
  import -window "$wid" "$shot" || fail "screenshot failed"
  echo "screenshot saved as $shot"
fi

# There is no window manager here: send the close request one would send.
python3 - "$wid" <<'PY' || fail "could not send the close request"
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
window = int(sys.argv[1])
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = window
event.client.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.client.data[1] = 0  # CurrentTime
ok = x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
sys.exit(0 if ok else 1)
PY

status=0
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after the close request"
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with exit code $status"
echo "closed with exit code 0"
