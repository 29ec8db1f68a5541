#!/usr/bin/env bash
# Usage: vim_syntax.sh EDITORS_DIR FIXTURE SHIFT_JIS_BOOK
# Runs vim_syntax.vim in Vim (Debian's vim) with the editors' Vim files
# first on its runtime path and no user settings.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v vim >/dev/null || { echo "vim is missing: scripts/install-deps editor" >&2; exit 1; }
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
YQTB_REPORT=$report YQTB_FIXTURE=$2 YQTB_SHIFT_JIS=$3 LANG=C.UTF-8 \
  vim -N -u NONE -i NONE -es --cmd "set runtimepath^=$1/vim encoding=utf-8" -S "$here/vim_syntax.vim" </dev/null >/dev/null || status=$?
cat "$report"
exit "$status"
