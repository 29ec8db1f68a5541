#!/usr/bin/env bash
# The dialog program's ways to a document besides a drop, under Xvfb:
# started with two documents (one relative, in a folder with a Japanese name)
# it compiles the first at once, as yqtbc does, and says the second is
# ignored; Open site hands the site's address to the xdg-open found on PATH
# (a stub that writes what it was given); a document chosen through the Open
# button in GTK's own file chooser (GTK_USE_PORTAL=0: the toolkit's dialog,
# driven by keys: Ctrl+L, the path, Return) compiles; a choice cancelled with
# Escape changes nothing. A second run has only a relative folder on PATH,
# whose xdg-open must not run: Open site says the site cannot be opened.
# Screenshots of the dialog and the chooser go to ARTIFACT_DIR.
# Usage: run_open_test.sh YQTB_HTML YQTBC EXAMPLE_BOOK ARTIFACT_DIR
set -euo pipefail

program=$1 yqtbc=$2 example=$3 artifacts=$4
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps gui)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../../scripts/gui-test-env" "$0" "$@"
fi
work=$(mktemp -d)
program_pid= helper_pid=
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
  [ -f "$work/err" ] && { echo "--- stderr:" >&2; grep -v dconf "$work/err" | head -20 >&2; }
  exit 1
}

mkdir "$work/森" "$work/copy" "$work/small" "$work/bin"
for folder in 森 copy small; do cp -r "$example"/. "$work/$folder/"; done
book=$work/森/forest.yqtb
# The console the dialog must show: yqtbc's lines, but the address that ends them.
(cd "$work" && LANG=C.UTF-8 "$yqtbc" "$work/copy/forest.yqtb") >"$work/yqtbc.out" || fail "yqtbc did not compile the example"
transcript=$(sed '${/^file:\/\//d}' "$work/yqtbc.out")
{ echo "コマンドラインのファイルは1つだけ開けます、2つ目以降は無視します"
  printf '%s\n' "${transcript//"$work/copy/"/"$work/森/"}"; } >"$work/expected_console"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>%s/opened.txt\n' "$work" >"$work/bin/xdg-open"
printf '#!/bin/sh\ntouch %s/ran.txt\n' "$work" >"$work/xdg-open"
chmod +x "$work/bin/xdg-open" "$work/xdg-open"

# Starts the dialog in the work folder with PATH $1 and the documents after it.
start() {
  local path=$1
  shift
  rm -f "$work/console" "$work/layout"
  # The chooser's recent files and settings stay in the work folder.
  (cd "$work" && exec env PATH="$path" GTK_USE_PORTAL=0 GSETTINGS_BACKEND=memory XDG_DATA_HOME="$work/xdg/data" \
     XDG_CONFIG_HOME="$work/xdg/config" XDG_CACHE_HOME="$work/xdg/cache" YQTB_CONSOLE_FILE="$work/console" \
     YQTB_LAYOUT_FILE="$work/layout" "$program" "$@") >"$work/out" 2>"$work/err" &
  program_pid=$!
  target=$(wait_window "YQTB converter for html") || fail "the dialog did not open"
  local deadline=$((SECONDS + timeout))
  until grep -q '^control 1003 ' "$work/layout" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
}
# Clicks the middle of control $1 (its place in the layout file, inside the window).
click_control() {
  local X Y WIDTH HEIGHT WINDOW SCREEN x y width height
  eval "$(xdotool getwindowgeometry --shell "$target")"
  read -r x y width height < <(sed -n "s/^control $1 //p" "$work/layout")
  [ -n "$height" ] || fail "the layout file has no control $1"
  xdotool mousemove $((X + x + width / 2)) $((Y + y + height / 2))
  sleep 0.2
  xdotool click 1
}
# Ends the dialog with Escape and checks its exit status.
finish() {
  xdotool windowfocus "$target" 2>/dev/null || true
  sleep 0.2
  xdotool key Escape
  local deadline=$((SECONDS + timeout)) status=0
  while kill -0 "$program_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "Escape did not close the dialog"
  wait "$program_pid" || status=$?
  program_pid=
  [ $status -eq 0 ] || fail "yqtb_html ended with status $status"
}
# Waits for the chooser and answers it with the keys given.
choose() {
  local chooser
  chooser=$(wait_window "YQTBドキュメントを開く") || fail "Open showed no chooser"
  sleep 0.5
  [ -n "${1:-}" ] && import -window root "$1" 2>/dev/null
  xdotool windowfocus "$chooser"
  sleep 0.3
  shift
  "$@"
  local deadline=$((SECONDS + timeout))
  while xdotool search --onlyvisible --name "^YQTBドキュメントを開く\$" >/dev/null 2>&1 && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
}
type_path() {
  xdotool key ctrl+l
  sleep 0.3
  xdotool type --delay 10 "$1"
  sleep 0.3
  xdotool key Return
}

# ---- started with documents; Open site; Open ---------------------------------
start "$work/bin" 森/forest.yqtb small/forest.yqtb
wait_console "$work/console" "== コンパイルを終了します ==" || fail "the command line's document was not compiled"
sleep 0.3
diff "$work/expected_console" "$work/console" >&2 || fail "the console differs from yqtbc's lines"
diff -r "$work/copy/output" "$work/森/output" >&2 || fail "the site differs from yqtbc's"
[ ! -e "$work/small/output" ] || fail "the second document was compiled"
import -window root "$artifacts/yqtb_html_open.png" 2>/dev/null || true

click_control 1003
deadline=$((SECONDS + timeout))
until [ -s "$work/opened.txt" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
url=file://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/:~"))' "$book")
url=${url%forest.yqtb}output/index.html
[ "$(cat "$work/opened.txt" 2>/dev/null)" = "$url" ] || fail "xdg-open was given '$(cat "$work/opened.txt" 2>/dev/null)', not '$url'"
cmp -s "$work/expected_console" "$work/console" || fail "Open site changed the console"

click_control 1002
choose "" xdotool key Escape
sleep 0.3
cmp -s "$work/expected_console" "$work/console" || fail "a cancelled choice changed the console"

click_control 1002
choose "$artifacts/yqtb_html_chooser.png" type_path "$work/small/forest.yqtb"
wait_console "$work/console" "YQTBファイル:($work/small/forest.yqtb)" || fail "the chosen document did not start"
wait_console "$work/console" "== コンパイルを終了します ==" || fail "the chosen document was not compiled"
[ -s "$work/small/output/index.html" ] || fail "the chosen document's site was not written"
finish

# ---- only a relative folder on PATH ----------------------------------------
start . "$book"
wait_console "$work/console" "== コンパイルを終了します ==" || fail "an absolute document was not compiled"
click_control 1003
wait_console "$work/console" "サイトをブラウザで開けませんでした（PATH に xdg-open がありません）" ||
  fail "a missing opener was not said"
sleep 0.5
[ ! -e "$work/ran.txt" ] || fail "the xdg-open of the working folder was run"
finish
echo "PASS"
