#!/usr/bin/env bash
# A whole installation in a real window under Xvfb, driven by the keyboard:
# Enter on Install, Right and Enter in the overwrite question, Enter on
# "Done !". Checks the installed files and that the program ended with 0.
set -euo pipefail
source_dir=$1 setup=$2 base_url=$3
case "$base_url" in
  http://127.0.0.1:*) ;;
  *) echo "the setup was not built with a loopback deployment server: skipped"; exit 77 ;;
esac
work=$(mktemp -d /tmp/vlrv2test-XXXXXX)
trap '"$source_dir/tools/deployment-server" stop "$work/www" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

"$source_dir/tools/vlrv2publish" --base-url "$base_url" --release 2.0.1-xvfb --out "$work/www" --sample > /dev/null
"$source_dir/tools/deployment-server" start "$work/www" "${base_url##*:}"
mkdir -p "$work/run"
cp "$setup" "$work/run/vlrv2setup"

xvfb-run -a -s "-screen 0 1024x768x24" \
  timeout 120 "$source_dir/tools/demo-drive" "$work/run/vlrv2setup" "$work/home" "$work/shots" > "$work/drive.log" 2>&1 ||
  { cat "$work/drive.log"; exit 1; }

fail() { echo "FAIL: $*"; cat "$work/drive.log"; exit 1; }
grep -q "^window: 770 460" "$work/drive.log" || fail "window is not 770 x 460"
grep -q "^setup exited with 0$" "$work/drive.log" || fail "setup did not end with 0 on Done"
[ ! -e "$work/home/vlrv2/old.txt" ] || fail "the overwrite answer Yes did not purge"
for f in vlrv2menu.exe release.inf deploy.vlr vlrv2.ini delzip190.dll; do
  [ -f "$work/home/vlrv2/$f" ] || fail "missing $f"
done
[ ! -e "$work/home/vlrv2/vlrv2menu.pkg" ] || fail "the package was left behind"
[ -f "$work/home/Desktop/Velloria v2.lnk" ] || fail "no desktop shortcut"
for shot in window overwrite-question download done; do
  [ -s "$work/shots/$shot.png" ] || fail "no $shot screenshot"
done
echo "window install: ok"
