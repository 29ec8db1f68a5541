#!/usr/bin/env bash
# The dialog program yqtb_html.exe for real, under Xvfb and Wine, in one run:
# started with two documents, the first a relative name of a large book
# (in a folder with a Japanese name), it shows its window while it compiles
# that one and says the second is ignored; Escape stops it; the example book dragged onto it compiles to its verdict,
# with the console lines and the site of yqtbc.exe on a copy of the book,
# and enables Open site; the open dialog of the Open button is cancelled
# with Escape, and the one of Ctrl+O takes a typed name, which compiles; a
# file whose name has no CP932 form is an open failure; a large book stops
# by Escape (the close box does nothing while it compiles); a click on
# Recompile compiles the same path again, now a small book; Escape closes.
# The buttons' texts are checked at each state, the log holds its two
# banners with CR LF, and a screenshot after the first compile is kept.
# Usage: run_dialog_test.sh YQTB_HTML_EXE YQTBC_EXE DRAG_HELPER CLOSE_HELPER GENERATOR EXAMPLE_BOOK WINE_PREFIX ARTIFACT_DIR
set -euo pipefail

dialog=$1 yqtbc=$2 helper=$3 closer=$4 generator=$5 example=$6 prefix=$7 artifacts=$8
for tool in Xvfb xdotool wine python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps gui windows)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../../scripts/gui-test-env" "$0" "$@"
fi
wine_run=$here/../../scripts/wine-run
"$here/wine-window-prefix" "$prefix"
work=$(mktemp -d)
program_pid= helper_pid=
cleanup() {
  for pid in $helper_pid $program_pid; do kill "$pid" 2>/dev/null || true; done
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
# Wine shows the root of the file system as drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# The buttons' texts now: control 1, then control 2.
expect_buttons() {
  local one two
  one=$(sed -n 's/^text 1 //p' "$work/controls")
  two=$(sed -n 's/^text 2 //p' "$work/controls")
  [ "$one / $two" = "$1 / $2" ] || fail "the buttons show '$one / $two', not '$1 / $2' ($3)"
}
# Whether Open and Open site are enabled now (1 or 0 each).
expect_enabled() {
  local open site
  open=$(sed -n 's/^enabled 1002 //p' "$work/controls")
  site=$(sed -n 's/^enabled 1003 //p' "$work/controls")
  [ "$open $site" = "$1 $2" ] || fail "Open and Open site are enabled '$open $site', not '$1 $2' ($3)"
}
# Waits for the open dialog, points at it (the keyboard follows the pointer)
# and sends it the keys; waits until it has gone.
answer_open_dialog() {
  local chooser deadline
  chooser=$(wait_window "YQTBドキュメントを開く") || fail "no open dialog"
  sleep 0.5
  [ -n "$1" ] && import -window root "$1" 2>/dev/null
  centre_of "$chooser"
  xdotool mousemove "$cx" "$cy"
  sleep 0.3
  shift
  "$@"
  deadline=$((SECONDS + timeout))
  while xdotool search --onlyvisible --name '^YQTBドキュメントを開く$' >/dev/null 2>&1 && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  xdotool search --onlyvisible --name '^YQTBドキュメントを開く$' >/dev/null 2>&1 && fail "the open dialog stayed open"
  return 0
}
type_name() {
  xdotool type --delay 20 "$1"
  sleep 0.3
  xdotool key Return
}

# Sends key $1 to the dialog. Without a window manager the keyboard follows
# the pointer, which goes to the dialog's middle (the console) first.
key() {
  centre_of "$target"
  xdotool mousemove "$cx" "$cy"
  sleep 0.2
  xdotool key "$1"
}
# Clicks the middle of control $1 (its place in the controls file).
click_control() {
  local id x y width height
  read -r id x y width height < <(grep "^place $1 " "$work/controls" | cut -d' ' -f2-)
  xdotool mousemove $((x + width / 2)) $((y + height / 2))
  sleep 0.2
  xdotool click 1
}

mkdir "$work/森" "$work/copy"
cp -r "$example"/. "$work/森/"
cp -r "$example"/. "$work/copy/"
python3 "$generator" --pages 20000 --chapters 20 --seed 14 --out "$work/大" >/dev/null
python3 "$generator" --pages 3 --chapters 1 --seed 14 --out "$work/小" >/dev/null
python3 "$generator" --pages 3 --chapters 1 --seed 15 --out "$work/chosen" >/dev/null
book=$(windows_path "$work/森/forest.yqtb")
chosen=$(windows_path "$work/chosen/book.yqtb")
large=$(windows_path "$work/大/book.yqtb")

# What the dialog must show and write: yqtbc.exe on the copy.
copy=$(windows_path "$work/copy/forest.yqtb")
(cd "$work" && "$wine_run" "$prefix" "$yqtbc" "$copy") >"$work/yqtbc.out" 2>"$work/yqtbc.err" ||
  fail "yqtbc.exe did not compile the example book: $(cat "$work/yqtbc.err")"
# It ends with the site's address, which the dialog does not show.
transcript=$(sed '${/^file:\/\//d}' "$work/yqtbc.out")
printf '%s\n' "${transcript//"$copy"/"$book"}" >"$work/expected_console"
ignored="コマンドラインのファイルは1つだけ開けます、2つ目以降は無視します"

export YQTB_CONSOLE_FILE=$work/console YQTB_CONTROLS_FILE=$work/controls
begun=$SECONDS
# The first document relative to the working folder, as a shell may give it:
# a large book, whose compile must not keep the window from showing.
(cd "$work" && exec "$wine_run" "$prefix" "$dialog" '大\book.yqtb' '森\forest.yqtb') >"$work/dialog.out" 2>"$work/dialog.err" &
program_pid=$!
target=$(wait_window "YQTB converter for html") || fail "the dialog did not open with its title"
wait_console "$work/console" "== コンパイルを開始します ==" || fail "the command line's document did not start"
[ "$(head -n2 "$work/console")" = "$ignored"$'\n'"YQTBファイル:($large)" ] ||
  fail "the console does not start with the ignored line and the command line's first document"
grep -q "== コンパイルを終了します ==" "$work/console" && fail "the large book ended before the window was seen"
expect_buttons "使用不可" "停止" "compiling the command line's document"
expect_enabled 0 0 "compiling the command line's document"
key Escape
wait_console "$work/console" "== コンパイルをユーザキャンセルしました ==" || fail "Escape did not stop the compile"
[ ! -e "$work/森/output" ] || fail "the second document was compiled"

drag_files "$helper" "$target" "$work/森/forest.yqtb"
wait_console "$work/console" "YQTBファイル:($book)" || fail "the example book did not start"
wait_console "$work/console" "== コンパイルを終了します ==" || fail "no verdict for the example book"
sleep 0.3
diff "$work/expected_console" "$work/console" >&2 || fail "the console differs from yqtbc.exe's lines"
diff -r "$work/copy/output" "$work/森/output" >&2 || fail "the site differs from the one yqtbc.exe writes"
expect_buttons "再コンパイル" "閉じる" "compiled"
expect_enabled 1 1 "compiled"
import -window root "$artifacts/yqtb_html_win32.png" 2>/dev/null || echo "no screenshot: imagemagick's import failed" >&2

cp "$work/console" "$work/console.before"
click_control 1002
answer_open_dialog "$artifacts/yqtb_html_win32_open_dialog.png" xdotool key Escape
sleep 0.3
cmp -s "$work/console.before" "$work/console" || fail "a cancelled open dialog changed the console"
expect_enabled 1 1 "the open dialog cancelled"
kill -0 "$program_pid" 2>/dev/null || fail "the dialog ended with its open dialog"

key ctrl+o
answer_open_dialog "" type_name "$chosen"
wait_console "$work/console" "YQTBファイル:($chosen)" || fail "Ctrl+O did not start the chosen document"
wait_console "$work/console" "== コンパイルを終了します ==" || fail "the chosen document was not compiled"
[ "$(head -n1 "$work/console")" = "YQTBファイル:($chosen)" ] || fail "the console does not start with the chosen document"
[ -s "$work/chosen/output/index.html" ] || fail "the chosen document's site was not written"

touch "$work/café.yqtb"
drag_files "$helper" "$target" "$work/café.yqtb"
wait_console "$work/console" "のオープンに失敗しました" || fail "a name without a CP932 form was not an open failure"
expected="ファイル:($(windows_path "$work/caf")"$'\xef\xbf\xbd'".yqtb)のオープンに失敗しました"
[ "$(head -n1 "$work/console")" = "$expected" ] || fail "the open failure does not show the name with U+FFFD"

drag_files "$helper" "$target" "$work/大/book.yqtb"
wait_console "$work/console" "== コンパイルを開始します ==" || fail "the large book did not start"
"$closer" "$target"
sleep 0.3
kill -0 "$program_pid" 2>/dev/null || fail "the close box ended the dialog during a compile"
key Escape
wait_console "$work/console" "== コンパイルをユーザキャンセルしました ==" || fail "Escape did not stop the compile"
sleep 0.3
expect_buttons "再コンパイル" "閉じる" "stopped"
expect_enabled 1 0 "stopped"
[ "$(grep -v '^$' "$work/console" | tail -n1)" = "== コンパイルをユーザキャンセルしました ==" ] ||
  fail "the cancel message is not the last line"
! grep -q "== コンパイルを終了します ==\|== 続行不可能なエラー" "$work/console" ||
  fail "the large book ended before the stop, or a verdict followed the stop"
[ "$(head -n1 "$work/console")" = "YQTBファイル:($large)" ] || fail "the console does not start with the large book"

cp "$work/小/book.yqtb" "$work/大/book.yqtb"
click_control 1
wait_console "$work/console" "== コンパイルを終了します ==" || fail "Recompile did not compile the last document"
[ "$(head -n1 "$work/console")" = "YQTBファイル:($large)" ] || fail "Recompile did not take the last document"
grep -qx "ページ数：3" "$work/console" || fail "Recompile did not read the document anew"
expect_buttons "再コンパイル" "閉じる" "recompiled"

key Escape
deadline=$((SECONDS + 30))
while kill -0 "$program_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "Escape did not close the dialog"
status=0
wait "$program_pid" || status=$?
program_pid=
[ $status -eq 0 ] || fail "yqtb_html.exe ended with status $status: $(cat "$work/dialog.err")"

# The log holds the two banners and nothing else, each line feed as CR LF.
printf '===== application started =====\r\n\r\n\r\n\r\n\r\n===== program termination correctly =====\r\n' \
  >"$work/expected.log"
cmp -s "$work/expected.log" "$work/yqtb_html.log" || { od -c "$work/yqtb_html.log" >&2; fail "the log differs from its two banners"; }
echo "PASS ($((SECONDS - begun)) s from the start of the dialog to its end)"
