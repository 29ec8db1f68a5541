#!/usr/bin/env bash
# The window's layout at a scale of 2 on a 1280x1024 screen under Xvfb: it
# opens inside the work area with every control visible, and resized to its
# minimum and then to the whole work area every control stays visible, the
# console takes the change and the buttons keep their places against the
# bottom edge (tests/gui/check-layout). Screenshots go to ARTIFACT_DIR.
# Usage: run_layout_test.sh PROBE ARTIFACT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps gui)"; exit 77; }
done
if [ -z "${YQTB_LAYOUT_DISPLAY:-}" ]; then
  export YQTB_LAYOUT_DISPLAY=1
  exec "$here/../../scripts/gui-test-env" --screen 1280x1024x24 "$0" "$@"
fi

probe=$1 artifacts=$2
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$artifacts"
layout=$work/layout

GDK_SCALE=2 YQTB_LAYOUT_FILE=$layout "$probe" >"$work/out" 2>"$work/err" &
pid=$!

deadline=$((SECONDS + 30))
id=
until [ -n "$id" ] || [ $SECONDS -ge $deadline ]; do
  id=$(xdotool search --onlyvisible --name '^YQTB converter for html$' 2>/dev/null | head -n1 || true)
  [ -n "$id" ] || sleep 0.1
done
[ -n "$id" ] || { echo "FAIL: no window" >&2; cat "$work/err" >&2; exit 1; }

# Waits until the layout shows a client area of $1 by $2 and keeps a copy as $3.
wait_client() {
  local deadline=$((SECONDS + 20))
  until grep -qx "client $1 $2" "$layout" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
  grep -qx "client $1 $2" "$layout" 2>/dev/null || { echo "FAIL: the client area did not become $1x$2" >&2; cat "$layout" >&2; exit 1; }
  sleep 0.3
  cp "$layout" "$3"
}

deadline=$((SECONDS + 20))
until grep -q '^control 1 ' "$layout" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
sleep 0.5
cp "$layout" "$work/opened"
grep -qx "scale 2" "$work/opened" || { echo "FAIL: not opened at scale 2" >&2; cat "$work/opened" >&2; exit 1; }
import -window root "$artifacts/layout_scale2_opened.png" 2>/dev/null || true
"$here/check-layout" "$work/opened" || { cat "$work/opened" >&2; exit 1; }

read -r _ min_width min_height < <(grep '^minimum ' "$work/opened")
read -r _ _ _ area_width area_height < <(grep '^workarea ' "$work/opened")
xdotool windowmove "$id" 0 0
xdotool windowsize "$id" $((min_width * 2)) $((min_height * 2))
wait_client "$min_width" "$min_height" "$work/smallest"
import -window root "$artifacts/layout_scale2_smallest.png" 2>/dev/null || true
"$here/check-layout" "$work/smallest" --like "$work/opened" || { cat "$work/smallest" >&2; exit 1; }

xdotool windowsize "$id" $((area_width * 2)) $((area_height * 2))
wait_client "$area_width" "$area_height" "$work/largest"
import -window root "$artifacts/layout_scale2_largest.png" 2>/dev/null || true
"$here/check-layout" "$work/largest" --like "$work/opened" || { cat "$work/largest" >&2; exit 1; }

xdotool windowfocus "$id" 2>/dev/null || true
sleep 0.2
xdotool key Escape
deadline=$((SECONDS + 20))
while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "FAIL: the probe did not end" >&2; exit 1; fi
set +e
wait "$pid"
status=$?
set -e
pid=
[ $status -eq 0 ] || { echo "FAIL: window_probe ended with $status" >&2; cat "$work/err" >&2; exit 1; }
echo "PASS (opened $(sed -n 's/^client //p' "$work/opened"), smallest ${min_width}x${min_height}, largest ${area_width}x${area_height}, scale 2)"
