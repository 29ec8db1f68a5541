#!/usr/bin/env bash
# The dialog program yqtb_html.exe in English, under Xvfb and Wine: with an
# English locale (LC_ALL=en_US.UTF-8) it compiles the English starter book
# named on its command line, its console shows yqtbc.exe's English lines and
# its buttons and label read in English; with no locale variable at all it
# follows the user's interface language (Wine's, English here). A screenshot
# of the compiled book is kept.
# Usage: run_english_test.sh YQTB_HTML_EXE YQTBC_EXE WINE_PREFIX ARTIFACT_DIR
set -euo pipefail

dialog=$1 yqtbc=$2 prefix=$3 artifacts=$4
for tool in Xvfb xdotool wine; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps gui windows)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../../scripts/gui-test-env" "$0" "$@"
fi
wine_run=$here/../../scripts/wine-run
"$here/wine-window-prefix" "$prefix"
work=$(mktemp -d)
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
timeout=90
. "$here/../gui/drive.sh"
mkdir -p "$artifacts"
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/console" ] && { echo "--- console:" >&2; cat "$work/console" >&2; }
  [ -f "$work/controls" ] && { echo "--- controls:" >&2; cat "$work/controls" >&2; }
  exit 1
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
control_text() { sed -n "s/^text $1 //p" "$work/controls"; }
expect_texts() {
  local shown
  shown="$(control_text 1) / $(control_text 2) / $(control_text -1)"
  [ "$shown" = "$1" ] || fail "the controls show '$shown', not '$1' ($2)"
}
# Runs the dialog on the book with the environment's changes $@, waits for
# its verdict and compares the console with yqtbc.exe's English lines.
run_dialog() {
  rm -f "$work/console" "$work/controls"
  (cd "$work" && exec env "$@" YQTB_CONSOLE_FILE="$work/console" YQTB_CONTROLS_FILE="$work/controls" \
     "$wine_run" "$prefix" "$dialog" 'book\forest.yqtb') >"$work/dialog.out" 2>"$work/dialog.err" &
  program_pid=$!
  target=$(wait_window "YQTB converter for html") || fail "the dialog did not open"
  wait_console "$work/console" "== Compile finished ==" || fail "the book was not compiled, or not in English ($*)"
  sleep 0.5
  diff "$work/expected_console" "$work/console" >&2 || fail "the console differs from yqtbc.exe's English lines ($*)"
  expect_texts "Recompile / Close / Messages" "compiled ($*)"
}
finish() {
  centre_of "$target"
  xdotool mousemove "$cx" "$cy"
  sleep 0.2
  xdotool key Escape
  local deadline=$((SECONDS + 30)) status=0
  while kill -0 "$program_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "Escape did not close the dialog"
  wait "$program_pid" || status=$?
  program_pid=
  [ $status -eq 0 ] || fail "yqtb_html.exe ended with status $status"
}

(cd "$work" && LC_ALL=en_US.UTF-8 "$wine_run" "$prefix" "$yqtbc" --quiet --init book) >/dev/null 2>"$work/init.err" ||
  fail "yqtbc.exe --init in English failed: $(cat "$work/init.err")"
grep -q '^\$menu_page=Page {n}' "$work/book/forest.yqtb" || fail "an English locale did not give the English starter"
cp -r "$work/book" "$work/copy"
book=$(windows_path "$work/book/forest.yqtb")
copy=$(windows_path "$work/copy/forest.yqtb")
(cd "$work" && "$wine_run" "$prefix" "$yqtbc" --lang=en "$copy") >"$work/yqtbc.out" 2>"$work/yqtbc.err" ||
  fail "yqtbc.exe did not compile the English book: $(cat "$work/yqtbc.err")"
transcript=$(sed '${/^file:\/\//d}' "$work/yqtbc.out" | tr -d '\r')
printf '%s\n' "${transcript//"$copy"/"$book"}" >"$work/expected_console"

run_dialog LC_ALL=en_US.UTF-8
import -window root "$artifacts/yqtb_html_win32_english.png" 2>/dev/null || echo "no screenshot: imagemagick's import failed" >&2
[ "$(sed -n 's/^text 1002 //p' "$work/controls")" = "Open..." ] || fail "Open does not read Open..."
finish
diff -r "$work/copy/output" "$work/book/output" >&2 || fail "the site differs from the one yqtbc.exe writes"

run_dialog -u LC_ALL -u LC_MESSAGES -u LANG
finish
echo "PASS"
