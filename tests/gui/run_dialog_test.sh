#!/usr/bin/env bash
# The dialog program for real: drags a book of 2,000 pages (bench/gen) onto
# yqtb_html under Xvfb, waits for the verdict and the site, closes with
# Escape, and checks the console, the site, the log's two banners and the exit
# status. The time limits only guard against a hang.
# Usage: run_dialog_test.sh YQTB_HTML DRAG_HELPER GENERATOR ARTIFACT_DIR
set -euo pipefail

program=$1 helper=$2 generator=$3 artifacts=$4
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps gui)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
python3 "$generator" --pages 2000 --chapters 20 --seed 16 --out "$work/本" >/dev/null
book="$work/本/book.yqtb"

set +e
begun=$SECONDS
"$here/drop-test" --helper "$helper" --dir "$work" --console "$work/console" --settle 0.3 --timeout 120 \
  --drag "$book" --wait-console "== コンパイルを終了します ==" \
  --wait-file "$work/本/output/index.html" \
  --screenshot "$artifacts/yqtb_html.png" --key Escape --stdout "$work/out" -- "$program"
status=$?
took=$((SECONDS - begun))
set -e
[ $status -eq 0 ] || { echo "FAIL: yqtb_html ended with status $status" >&2; cat "$work/out" >&2; exit 1; }

console=$(cat "$work/console")
expected_head=$(printf '%s\n' "YQTBファイル:($book)" "== コンパイルを開始します ==" "フェイズ：<ドキュメント読み込み>")
if [ "$(head -n 3 "$work/console")" != "$expected_head" ]; then
  echo "FAIL: the console does not start with the compile start" >&2
  echo "$console" >&2
  exit 1
fi
grep -qx "== コンパイルを終了します ==" "$work/console" || { echo "FAIL: no verdict in the console" >&2; exit 1; }
grep -qx "ページ数：2000" "$work/console" || { echo "FAIL: the console does not count 2000 pages" >&2; exit 1; }
for f in index.html html/menu0000.html html/page00000001.html html/page00002000.html html/chapter0020.html; do
  [ -s "$work/本/output/$f" ] || { echo "FAIL: output/$f was not written" >&2; exit 1; }
done

# The log holds the two banners and nothing else.
printf '===== application started =====\n\n\n\n\n===== program termination correctly =====\n' >"$work/expected.log"
if ! cmp -s "$work/expected.log" "$work/yqtb_html.log"; then
  echo "FAIL: the log differs from its two banners" >&2
  od -c "$work/yqtb_html.log" >&2 || true
  exit 1
fi
echo "PASS (${took} s from the start to the end of the program)"
