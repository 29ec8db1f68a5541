#!/usr/bin/env bash
# yqtbc.exe --map FILE.svg under Wine runs dot.exe found in an absolute
# folder of PATH, on pipes and without a shell: a stand-in dot.exe built by
# the tests (stub_dot.cpp) gets the DOT text whole and -Tsvg, and what it
# prints is the map. A dot.exe of the working folder or of a relative PATH
# entry is never run: without one on PATH the error says where Graphviz for
# Windows is got. A dot.exe that fails, prints no SVG, crashes or never ends
# (ended at the deadline of the test hook) is said as such, status 1, the
# old map left and the site written all the same.
# Usage: windows_map.sh YQTBC_EXE STUB_DOT_EXE WINE_PREFIX EXAMPLE_BOOK
set -euo pipefail
yqtbc=$1 stub=$2 prefix=$3 example=$4
command -v wine >/dev/null || { echo "SKIP: wine is missing (scripts/install-deps windows)"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
windows_name() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

book=$work/book
cp -r "$example" "$book"
mkdir -p "$work/bin"
cp "$stub" "$work/bin/dot.exe"
cp "$stub" "$book/dot.exe"
mkdir -p "$book/bin"
cp "$stub" "$book/bin/dot.exe"

# yqtbc.exe in the book's folder, WINEPATH before Wine's own PATH; standard
# error with CR LF as LF (Wine's console may add CRs).
run() {
  local path=$1
  shift
  (cd "$book" && WINEPATH=$path "$here/../../scripts/wine-run" "$prefix" "$yqtbc" --lang=en -q "$@" \
    </dev/null >"$work/out" 2>"$work/err.raw")
}
err() { tr -d '\r' <"$work/err.raw"; }

# The DOT text the stand-in should be given whole.
run "" --map story.dot forest.yqtb || fail "--map story.dot exits with $?: $(err)"
dot_bytes=$(wc -c <"$book/story.dot")

# Found on PATH: the map is what it printed, after reading the DOT text whole.
status=0
YQTB_STUB_DOT=svg run "$(windows_name "$work/bin")" --map story.svg forest.yqtb || status=$?
[ $status -eq 0 ] || fail "a dot.exe on PATH: status $status: $(err)"
[ -z "$(err)" ] || fail "a dot.exe on PATH: standard error: $(err)"
grep -qxF -- "<!-- read $dot_bytes bytes; arguments: -Tsvg -->" "$book/story.svg" 2>/dev/null ||
  fail "the map is not the stand-in's SVG of the whole DOT text ($dot_bytes bytes): $(head -c 300 "$book/story.svg" 2>&1)"
[ -f "$book/output/index.html" ] || fail "no site beside the map"

# A dot.exe of the working folder or of a relative entry of PATH is never run.
rm -f "$book/story.svg"
status=0
YQTB_STUB_DOT=svg run ".;bin;;.\\bin" --map story.svg forest.yqtb || status=$?
missing="yqtbc: an SVG map needs Graphviz's dot.exe, which is not on PATH: install Graphviz for Windows from https://graphviz.org/download/ and add its bin folder to PATH, or write the map as DOT text (--map FILE.dot); story.svg is not written"
[ $status -eq 1 ] || fail "without dot.exe on PATH: status $status"
[ "$(err)" = "$missing" ] || fail "without dot.exe on PATH: '$(err)'"
[ ! -e "$book/story.svg" ] || fail "without dot.exe on PATH a map was written"
[ -f "$book/output/index.html" ] || fail "without dot.exe on PATH no site"

# Every way a dot.exe can fail: what it says itself, then what yqtbc says.
export YQTB_MAP_DEADLINE_MS=1500
cases=(
  "status|planted
yqtbc: Graphviz's dot ended with status 3; the map story.svg is not written"
  "notsvg|yqtbc: Graphviz's dot gave no SVG document; the map story.svg is not written"
  "crash|yqtbc: Graphviz's dot crashed (exception 0xC0000005); the map story.svg is not written"
  "hang|yqtbc: Graphviz's dot did not finish within 2 s and was ended; the map story.svg is not written"
  "deaf|yqtbc: Graphviz's dot did not finish within 2 s and was ended; the map story.svg is not written"
  "flood|yqtbc: Graphviz's dot did not finish within 2 s and was ended; the map story.svg is not written"
)
for c in "${cases[@]}"; do
  mode=${c%%|*} expected=${c#*|}
  printf 'the old map' >"$book/story.svg"
  rm -rf "$book/output"
  status=0
  started=$SECONDS
  YQTB_STUB_DOT=$mode run "$(windows_name "$work/bin")" --map story.svg forest.yqtb || status=$?
  [ $((SECONDS - started)) -lt 30 ] || fail "$mode: yqtbc took $((SECONDS - started)) s"
  [ $status -eq 1 ] || fail "$mode: status $status"
  [ "$(err)" = "$expected" ] || fail "$mode: standard error '$(err)', not '$expected'"
  [ "$(cat "$book/story.svg")" = "the old map" ] || fail "$mode: the old map was replaced"
  [ -f "$book/output/index.html" ] || fail "$mode: no site"
done
unset YQTB_MAP_DEADLINE_MS

# A book too large for one layout: its parts laid out by dot.exe runs side by
# side (--jobs 3), each given the DOT text of its part whole.
big=$work/big
if python3 "$here/../../bench/gen" --pages 900 --chapters 3 --seed 36 --out "$big" >/dev/null 2>&1; then
  mkdir -p "$big/maps"
  status=0
  (cd "$big" && YQTB_STUB_DOT=svg WINEPATH=$(windows_name "$work/bin") "$here/../../scripts/wine-run" "$prefix" \
    "$yqtbc" --lang=en -q --jobs 3 --map maps/big.svg book.yqtb </dev/null >"$work/out" 2>"$work/err.raw") || status=$?
  [ $status -eq 0 ] || fail "the large book: status $status: $(err)"
  [ "$(err)" = "yqtbc: the map maps/big.svg is an overview of 6 parts, each laid out in a map of its own: maps/big-0001.svg to maps/big-0006.svg" ] ||
    fail "the large book: '$(err)'"
  for part in big.svg big-0001.svg big-0002.svg big-0003.svg big-0004.svg big-0005.svg big-0006.svg; do
    grep -qE -- '^<!-- read [1-9][0-9]* bytes; arguments: -Tsvg -->$' "$big/maps/$part" 2>/dev/null ||
      fail "the large book: $part is not the stand-in's map of its DOT text"
  done
else
  echo "bench/gen cannot run here (python3): the large book is left out"
fi
[ $failures -eq 0 ] && echo "PASS"
exit $((failures > 0))
