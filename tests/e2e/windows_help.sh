#!/usr/bin/env bash
# yqtbc.exe under Wine takes "/?" and "-?" as Windows users type them: the
# help of --help on standard output, status 0, nothing on standard error;
# the help names the guides beside the program (format.md and format.en.md
# in its folder).
# Usage: windows_help.sh YQTBC_EXE WINE_PREFIX
set -euo pipefail
yqtbc=$1 prefix=$2
command -v wine >/dev/null || { echo "SKIP: wine is missing (scripts/install-deps windows)"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
# In English, the help's language this script reads.
run() { "$here/../../scripts/wine-run" "$prefix" "$yqtbc" --lang=en "$@" </dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

run --help >"$work/help" 2>"$work/help.err" || fail "--help exits with $?"
head -n1 "$work/help" | grep -q '^usage: yqtbc' || fail "--help does not begin with the usage: $(head -n1 "$work/help")"
for form in '/?' '-?'; do
  status=0
  run "$form" >"$work/out" 2>"$work/err" || status=$?
  [ $status -eq 0 ] || fail "'$form' exits with $status: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "'$form' writes to standard error: $(cat "$work/err")"
  cmp -s "$work/help" "$work/out" || fail "'$form' does not print the help of --help"
done
folder=$(dirname "$yqtbc")
for guide in "  Z:${folder//\//\\}\\format.md (Japanese)" "  Z:${folder//\//\\}\\format.en.md (English)"; do
  grep -qxF -- "$guide" <(tr -d '\r' <"$work/help") ||
    fail "the help does not name the guide beside the program ('$guide'): $(grep format "$work/help")"
done
grep -qF -- "show this help (also -? and /?)" "$work/help" || fail "the help does not mention -? and /?"
[ $failures -eq 0 ] && echo "PASS"
exit $((failures > 0))
