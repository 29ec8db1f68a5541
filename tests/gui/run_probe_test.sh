#!/usr/bin/env bash
# The window test of the GTK dialog window: drags one file with a Japanese
# name, then two files in one drag, onto window_probe and ends it with KEY.
# Usage: run_probe_test.sh PROBE HELPER ARTIFACT_DIR [KEY]
set -euo pipefail

probe=$1 helper=$2 artifacts=$3 key=${4:-Escape}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

touch "$work/本.txt" "$work/a.txt" "$work/表示.txt"
mkdir -p "$artifacts"

set +e
"$here/drop-test" --helper "$helper" \
  --drag "$work/本.txt" \
  --drag "$work/a.txt" --also "$work/表示.txt" \
  --screenshot "$artifacts/window_probe_$key.png" \
  --key "$key" --stdout "$work/out" -- "$probe"
status=$?
set -e
cat "$work/out"
[ $status -eq 0 ] || { echo "FAIL: window_probe ended with status $status" >&2; exit 1; }

expected=$(printf '%s\n' "プローブ開始" "ドロップ 1件" "ファイル:($work/本.txt)" \
  "ドロップ 2件" "ファイル:($work/a.txt)" "ファイル:($work/表示.txt)")
# The console may end with the probe's status line (the current line).
actual=$(head -n 6 "$work/out")
if [ "$actual" != "$expected" ]; then
  echo "FAIL: console lines differ" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "PASS"
