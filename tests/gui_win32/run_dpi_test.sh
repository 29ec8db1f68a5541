#!/usr/bin/env bash
# yqtb_html.exe at 100%, 150% and 200% (Wine's LogPixels 96, 144 and 192),
# under Xvfb, in a Wine prefix of its own: the example book dragged onto it
# compiles; the window reports the DPI it was given, a per-monitor DPI
# awareness (its manifest), the side-by-side common controls 6 and its icons
# at the system's sizes; every control lies inside the dialog, none overlaps
# another, and each grows with the DPI as the dialog font does. A screenshot
# of the dialog at each DPI is kept in ARTIFACT_DIR.
# Usage: run_dpi_test.sh YQTB_HTML_EXE DRAG_HELPER EXAMPLE_BOOK WINE_PREFIX ARTIFACT_DIR
set -euo pipefail

dialog=$1 helper=$2 example=$3 prefix=$4 artifacts=$5
for tool in Xvfb xdotool wine import python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps gui windows)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  # Room for the dialog at 200%: about 1400 by 700 pixels.
  exec "$here/../../scripts/gui-test-env" --screen 2560x1600x24 "$0" "$@"
fi
"$here/wine-window-prefix" "$prefix"
work=$(mktemp -d)
program_pid= helper_pid=
cleanup() {
  for pid in $helper_pid $program_pid; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The first window also starts the prefix's desktop after a wineboot: under a
# loaded machine that alone has taken over a minute.
timeout=120
. "$here/../gui/drive.sh"
mkdir -p "$artifacts"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/controls" ] && { echo "--- controls:" >&2; cat "$work/controls" >&2; }
  exit 1
}

# A program reads LogPixels when it starts. The first wine reg starts the
# prefix's desktop, which needs the display.
for dpi in 96 144 192; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  rm -rf "$work/forest" "$work/controls" "$work/console"
  cp -r "$example" "$work/forest"
  (cd "$work" && YQTB_CONSOLE_FILE=$work/console YQTB_CONTROLS_FILE=$work/controls exec wine "$dialog") \
    >"$work/dialog.out" 2>"$work/dialog.err" &
  program_pid=$!
  target=$(wait_window "YQTB converter for html") || fail "the dialog did not open at $dpi DPI"
  sleep 0.5
  drag_files "$helper" "$target" "$work/forest/forest.yqtb"
  wait_console "$work/console" "== コンパイルを終了します ==" || fail "no verdict for the example book at $dpi DPI"
  sleep 0.3
  cp "$work/controls" "$work/controls.$dpi"
  import -window "$target" "$artifacts/yqtb_html_win32_dpi$dpi.png" 2>/dev/null ||
    echo "no screenshot: imagemagick's import failed" >&2
  centre_of "$target"
  xdotool mousemove "$cx" "$cy"
  sleep 0.2
  xdotool key Escape
  status=0
  wait "$program_pid" || status=$?
  program_pid=
  [ $status -eq 0 ] || fail "yqtb_html.exe ended with status $status at $dpi DPI: $(cat "$work/dialog.err")"
done
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
wineserver -k

python3 - "$work" <<'PYTHON'
import sys

work = sys.argv[1]
problems = []
reports = {}
for dpi in (96, 144, 192):
    places, values = {}, {}
    for line in open("%s/controls.%d" % (work, dpi), encoding="utf-8"):
        words = line.split()
        if words[0] in ("place", "client"):
            places[words[0] + " " + words[1]] = [int(w) for w in words[2:6]]
        elif words[0] in ("dpi", "awareness", "icons", "common-controls"):
            values[words[0]] = words[1:]
    reports[dpi] = places
    shown = "%d DPI: " % dpi
    if values.get("dpi") != [str(dpi)]:
        problems.append(shown + "the window reports %s DPI" % values.get("dpi"))
    # Wine 8 knows no per-monitor v2: it runs the manifest's PerMonitorV2 as per-monitor.
    if values.get("awareness", ["?"])[0] not in ("per-monitor-v2", "per-monitor"):
        problems.append(shown + "DPI awareness %s, not per-monitor" % values.get("awareness"))
    if "common-controls_6595b64144ccf1df_6." not in " ".join(values.get("common-controls", [])).lower():
        problems.append(shown + "not the common controls 6: %s" % values.get("common-controls"))
    if values.get("icons") != [str(32 * dpi // 96), str(16 * dpi // 96)]:
        problems.append(shown + "icons %s, not %d and %d pixels" % (values.get("icons"), 32 * dpi // 96, 16 * dpi // 96))
    cx, cy, cw, ch = places["client 0"]
    controls = {name: rect for name, rect in places.items() if name.startswith("place")}
    for name, (x, y, w, h) in controls.items():
        if w <= 0 or h <= 0 or x < cx or y < cy or x + w > cx + cw or y + h > cy + ch:
            problems.append(shown + "%s %s is not inside the dialog %s" % (name, [x, y, w, h], places["client 0"]))
    names = sorted(controls)
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            (ax, ay, aw, ah), (bx, by, bw, bh) = controls[a], controls[b]
            if ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah:
                problems.append(shown + "%s and %s overlap" % (a, b))
    print(shown + " ".join("%s=%s" % (n, "x".join(map(str, r[2:]))) for n, r in sorted(places.items())))
# Every size grows with the DPI as the font does: within 15% of the DPI's ratio.
for dpi in (144, 192):
    ratio = dpi / 96
    for name, rect in reports[dpi].items():
        for axis, size, base in (("width", rect[2], reports[96][name][2]), ("height", rect[3], reports[96][name][3])):
            if not 0.85 * ratio <= size / base <= 1.15 * ratio:
                problems.append("%d DPI: the %s of %s is %.2f times that at 96 DPI, not about %.2f" %
                                (dpi, axis, name, size / base, ratio))
for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PYTHON
echo "PASS"
