#!/usr/bin/env bash
# The window test of the Win32 dialog window under Xvfb and Wine: the probe
# checks the real controls from inside (template places, the console's text,
# lines, selections and scrolling), then, with its timer at once, it is ended
# by Escape with the focus in the console after two real drags (one file with
# a Japanese name, then two files at once), by Return, or by the close box
# ("close": the first request is refused by the probe and must leave the
# window open).
# Usage: run_probe_test.sh PROBE DRAG_HELPER CLOSE_HELPER WINE_PREFIX ARTIFACT_DIR Escape|Return|close
set -euo pipefail

probe=$1 helper=$2 closer=$3 prefix=$4 artifacts=$5 mode=$6
for tool in Xvfb xdotool wine; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps gui windows)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../gui/drive.sh"
"$here/wine-window-prefix" "$prefix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Wine shows the root of the file system as drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

touch "$work/本.txt" "$work/a.txt" "$work/表示.txt"
mkdir -p "$artifacts"

expected=("プローブ開始")
case "$mode" in
  Escape)
    options=(--drag "$work/本.txt" --wait-console "ファイル:($(windows_path "$work/本.txt"))"
             --drag "$work/a.txt" --also "$work/表示.txt" --wait-console "ファイル:($(windows_path "$work/表示.txt"))"
             --click-centre --key Escape)
    expected+=("ドロップ 1件" "ファイル:($(windows_path "$work/本.txt"))"
               "ドロップ 2件" "ファイル:($(windows_path "$work/a.txt"))" "ファイル:($(windows_path "$work/表示.txt"))") ;;
  Return) options=(--key Return) ;;
  close)
    options=(--closer "$closer" --close --close --key none)
    expected+=("閉じる要求を拒否") ;;
  *) echo "usage: run_probe_test.sh PROBE DRAG_HELPER CLOSE_HELPER WINE_PREFIX ARTIFACT_DIR Escape|Return|close" >&2; exit 2 ;;
esac

set +e
"$here/../gui/drop-test" --helper "$helper" --console "$work/console" --settle 0.3 --dir "$work" \
  "${options[@]}" --screenshot "$artifacts/window_probe_win32_$mode.png" --stdout "$work/out" \
  -- "$here/../../scripts/wine-run" "$prefix" "$probe" 2>"$work/err"
status=$?
set -e
cat "$work/out" "$work/err"
[ $status -eq 0 ] || { echo "FAIL: window_probe_win32 ended with status $status" >&2; exit 1; }

check_probe_console "$work/out" "$work/console" "${expected[@]}"
echo "PASS"
