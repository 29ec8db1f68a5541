#!/usr/bin/env bash
# The window test of the GTK dialog window: drags one file with a Japanese
# name, then two files in one drag, then a file and a web address in one drag
# (two items, one of them no local file), onto window_probe and ends it with the
# key Escape or Return, or with the close box ("close": the first request is
# refused by the probe and must leave the window open).
# Usage: run_probe_test.sh PROBE DRAG_HELPER CLOSE_HELPER ARTIFACT_DIR Escape|Return|close
set -euo pipefail

probe=$1 helper=$2 closer=$3 artifacts=$4 mode=$5
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps gui)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
. "$here/drive.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

touch "$work/本.txt" "$work/a.txt" "$work/表示.txt"
remote=http://example.com/book.yqtb
mkdir -p "$artifacts"

ending=(--key "$mode")
[ "$mode" = close ] && ending=(--closer "$closer" --close --close --key none)

set +e
"$here/drop-test" --helper "$helper" \
  --console "$work/console" --settle 0.3 \
  --drag "$work/本.txt" --wait-console "ファイル:($work/本.txt)" \
  --drag "$work/a.txt" --also "$work/表示.txt" --wait-console "ファイル:($work/表示.txt)" \
  --drag "$work/a.txt" --also "$remote" --wait-console "ファイル以外:($remote)" \
  --screenshot "$artifacts/window_probe_$mode.png" \
  "${ending[@]}" --stdout "$work/out" -- "$probe"
status=$?
set -e
cat "$work/out"
[ $status -eq 0 ] || { echo "FAIL: window_probe ended with status $status" >&2; exit 1; }

expected=("プローブ開始" "ドロップ 1件" "ファイル:($work/本.txt)"
  "ドロップ 2件" "ファイル:($work/a.txt)" "ファイル:($work/表示.txt)"
  "ドロップ 2件" "ファイル:($work/a.txt)" "ファイル以外:($remote)")
[ "$mode" = close ] && expected+=("閉じる要求を拒否")
check_probe_console "$work/out" "$work/console" "${expected[@]}"
echo "PASS"
