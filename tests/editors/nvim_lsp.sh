#!/usr/bin/env bash
# Usage: nvim_lsp.sh YQTBC EDITORS_DIR
# A book with errors in a temporary folder (the UTF-8 starter book's
# templates beside it), opened in Debian's Neovim with the editors' files on
# its runtime path and yqtbc on PATH; nvim_lsp.lua drives it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v nvim >/dev/null || { echo "nvim is missing: scripts/install-deps editor" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$1" --init "$work/book" --encoding=utf-8 -q
cp "$here/fixtures/errors.yqtb" "$work/book/book.yqtb"
# No settings of the user's, no swap files, a home of its own.
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state LANG=C.UTF-8
export PATH="$(cd "$(dirname "$1")" && pwd):$PATH" YQTB_BOOK=$work/book/book.yqtb
timeout 120 nvim --headless -n -i NONE -u NORC --cmd "set runtimepath^=$2/vim,$2/nvim" \
  -c "luafile $here/nvim_lsp.lua" </dev/null
