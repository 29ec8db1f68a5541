#!/usr/bin/env bash
# Usage: emacs_mode.sh YQTBC EDITORS_DIR FIXTURE SHIFT_JIS_BOOK
# emacs_mode.el in Emacs (Debian's emacs-nox) with yqtb-mode from the
# editors' folder (before any installed one), eglot where Debian's
# elpa-eglot is installed (packages are activated: -q, not -Q), and a book
# with errors beside the UTF-8 starter book's templates.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v emacs >/dev/null || { echo "emacs is missing: scripts/install-deps editor" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$1" --init "$work/book" --encoding=utf-8 -q
cp "$here/fixtures/errors.yqtb" "$work/book/book.yqtb"
export HOME=$work LANG=C.UTF-8 PATH="$(cd "$(dirname "$1")" && pwd):$PATH"
YQTB_FIXTURE=$3 YQTB_SHIFT_JIS=$4 YQTB_BOOK=$work/book/book.yqtb \
  timeout 120 emacs --batch -q -L "$2/emacs" -l "$here/emacs_mode.el" </dev/null
