#!/usr/bin/env bash
# The dialog in English, under Xvfb: with an English locale (LC_ALL=en_US.UTF-8)
# the window started with the English starter book compiles it and its console
# shows yqtbc's English lines; the Open button's chooser has its English title.
# Screenshots of the dialog and the chooser go to ARTIFACT_DIR.
# Usage: run_english_test.sh YQTB_HTML YQTBC ARTIFACT_DIR
set -euo pipefail

program=$1 yqtbc=$2 artifacts=$3
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps gui)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../../scripts/gui-test-env" "$0" "$@"
fi
work=$(mktemp -d)
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
timeout=60
. "$here/drive.sh"
mkdir -p "$artifacts"
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/console" ] && { echo "--- console:" >&2; cat "$work/console" >&2; }
  exit 1
}

"$yqtbc" --quiet --lang=en --init "$work/book" || fail "yqtbc --init --lang=en failed"
cp -r "$work/book" "$work/copy"
(cd "$work" && "$yqtbc" --lang=en "$work/copy/forest.yqtb") >"$work/yqtbc.out" || fail "yqtbc did not compile the book"
transcript=$(sed '${/^file:\/\//d}' "$work/yqtbc.out")
printf '%s\n' "${transcript//"$work/copy/"/"$work/book/"}" >"$work/expected_console"

(cd "$work" && exec env LC_ALL=en_US.UTF-8 GTK_USE_PORTAL=0 GSETTINGS_BACKEND=memory XDG_DATA_HOME="$work/xdg/data" \
   XDG_CONFIG_HOME="$work/xdg/config" XDG_CACHE_HOME="$work/xdg/cache" YQTB_CONSOLE_FILE="$work/console" \
   YQTB_LAYOUT_FILE="$work/layout" "$program" book/forest.yqtb) >"$work/out" 2>"$work/err" &
program_pid=$!
target=$(wait_window "YQTB converter for html") || fail "the dialog did not open"
wait_console "$work/console" "== Compile finished ==" || fail "the book was not compiled, or not in English"
sleep 0.5
diff "$work/expected_console" "$work/console" >&2 || fail "the console differs from yqtbc's English lines"
import -window root "$artifacts/yqtb_html_english.png" 2>/dev/null || true

# Open: the chooser's title is English; Escape leaves it.
deadline=$((SECONDS + timeout))
until grep -q '^control 1002 ' "$work/layout" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
eval "$(xdotool getwindowgeometry --shell "$target")"
read -r x y width height < <(sed -n "s/^control 1002 //p" "$work/layout")
xdotool mousemove $((X + x + width / 2)) $((Y + y + height / 2))
sleep 0.2
xdotool click 1
chooser=$(wait_window "Open a YQTB document") || fail "Open showed no chooser titled in English"
sleep 0.5
import -window root "$artifacts/yqtb_html_english_open.png" 2>/dev/null || true
xdotool windowfocus "$chooser"
sleep 0.2
xdotool key Escape
sleep 0.5

xdotool windowfocus "$target" 2>/dev/null || true
sleep 0.2
xdotool key Escape
deadline=$((SECONDS + timeout))
while kill -0 "$program_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "Escape did not close the dialog"
status=0
wait "$program_pid" || status=$?
program_pid=
[ $status -eq 0 ] || fail "yqtb_html ended with status $status"
echo "PASS"
