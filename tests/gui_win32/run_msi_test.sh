#!/usr/bin/env bash
# The installer (scripts/windows-msi) read and used as a Windows user would:
# its tables (msiinfo) say a per-user package of the staged files, with the
# Start-menu shortcut, the icon, the type of books and the major upgrade;
# under Wine, in a prefix of its own, an older version is installed quietly
# and the current one replaces it in place; the installed files are the
# staged ones (programs without test hooks), the shortcut and the uninstall
# entry (version, icon) exist, .yqtb names its ProgId, whose icon is the
# installed dialog's and whose open verb, run as the shell runs it (under
# Xvfb), starts the installed dialog on a book, which writes the book's
# site; the installed yqtbc.exe compiles the example to the Linux site byte
# for byte and names the guide beside it; the uninstall removes every file,
# the shortcut, the type and the entries.
# The transcript of the installs and the uninstall is kept in ARTIFACT_DIR.
# Usage: run_msi_test.sh RELEASE_BUILD_DIR WINE_PREFIX ARTIFACT_DIR VERSION
set -euo pipefail

build=$1 prefix=$2 artifacts=$3 version=$4
for tool in wine wixl msiinfo python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps windows)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
mkdir -p "$artifacts"
transcript=$artifacts/windows_msi.txt
: >"$transcript"
failures=0
fail() { echo "FAIL: $*" | tee -a "$transcript" >&2; failures=$((failures + 1)); }
note() { echo "$*" | tee -a "$transcript"; }

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No desktop files of the Start-menu shortcut in the Linux home (winemenubuilder).
export WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe='
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Runs a Windows program quietly, without a display; its status is the run's.
win() { env -u DISPLAY wine "$@" </dev/null; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

msi=$work/yqtb_html-windows-x64.msi old=$work/old.msi older=0.0.1
"$source_dir/scripts/windows-msi" "$build" "$msi" >/dev/null
"$source_dir/scripts/windows-msi" "$build" "$old" "$older" >/dev/null
"$source_dir/scripts/windows-stage" "$build" "$work/stage"

# ---- the tables ------------------------------------------------------------
mkdir "$work/tables"
python3 - "$msi" "$work/stage" "$version" "$work/tables" "$build/windows/yqtb_html.ico" <<'PYTHON' |
import os, subprocess, sys

msi, stage, version, tables, icon = sys.argv[1:6]
problems = []

# msiinfo writes the streams of a table (the Icon table's data) into its working folder.
def table(name):
    lines = subprocess.run(["msiinfo", "export", msi, name], check=True, capture_output=True, text=True,
                           cwd=tables).stdout
    rows = [line.split("\t") for line in lines.splitlines()]
    header = rows[0]
    return [dict(zip(header, row)) for row in rows[3:]]

properties = {row["Property"]: row["Value"] for row in table("Property")}
for name, value in {"ProductName": "yqtb_html", "ProductVersion": version, "ARPPRODUCTICON": "yqtb_html.ico",
                    "UpgradeCode": "{1E6B2DC4-7225-4BFB-AA7B-D4FC290B23D4}"}.items():
    if properties.get(name) != value:
        problems.append("Property %s is %r, not %r" % (name, properties.get(name), value))
if "ALLUSERS" in properties:
    problems.append("ALLUSERS is set: not a per-user installation")
summary = subprocess.run(["msiinfo", "suminfo", msi], check=True, capture_output=True, text=True).stdout
fields = dict(line.split(": ", 1) for line in summary.splitlines() if ": " in line)
# Word count bit 8: no elevation needed (a limited user installs it).
if not int(fields.get("Source", "0").split()[0]) & 8 or fields.get("Template") != "x64;1033":
    problems.append("summary: Source %r, Template %r" % (fields.get("Source"), fields.get("Template")))

directories = {row["Directory"]: row for row in table("Directory")}
def folder(directory):
    parts = []
    while directory:
        row = directories[directory]
        if row["DefaultDir"] != ".":
            parts.append(row["DefaultDir"])
        if directory in ("LocalAppDataFolder", "ProgramMenuFolder"):
            parts.append("[%s]" % directory)
            break
        directory = row["Directory_Parent"]
    return "\\".join(reversed(parts))

components = {row["Component"]: row for row in table("Component")}
installed = sorted("%s\\%s" % (folder(components[row["Component_"]]["Directory_"]), row["FileName"])
                   for row in table("File"))
staged = sorted("[LocalAppDataFolder]\\Programs\\yqtb_html\\" + os.path.relpath(os.path.join(d, f), stage).replace("/", "\\")
                for d, _, files in os.walk(stage) for f in files)
if installed != staged:
    problems.append("the files differ from the staged ones: %s" % sorted(set(installed) ^ set(staged)))

shortcuts = table("Shortcut")
if [(s["Directory_"], s["Name"], s["Target"], s["Icon_"]) for s in shortcuts] != \
        [("ProgramMenuFolder", "YQTB converter for html", "[INSTALLDIR]yqtb_html.exe", "yqtb_html.ico")]:
    problems.append("Shortcut rows: %s" % shortcuts)
if [row["Name"] for row in table("Icon")] != ["yqtb_html.ico"]:
    problems.append("the Icon table holds no yqtb_html.ico")
elif open(os.path.join(tables, "Icon", "Icon.yqtb_html.ico"), "rb").read() != open(icon, "rb").read():
    problems.append("the Icon table's yqtb_html.ico is not the programs' icon")
# The type of books: the classes of this user (root 1, HKCU).
book_type = sorted((row["Root"], row["Key"], row["Name"], row["Value"]) for row in table("Registry")
                   if row["Component_"] == "BookType")
wanted_type = sorted([
    ("1", r"Software\Classes\.yqtb", "", "yqtb_html.book"),
    ("1", r"Software\Classes\.yqtb", "Content Type", "text/x-yqtb"),
    ("1", r"Software\Classes\.yqtb", "PerceivedType", "text"),
    ("1", r"Software\Classes\.yqtb\OpenWithProgids", "yqtb_html.book", ""),
    ("1", r"Software\Classes\yqtb_html.book", "", "YQTB book"),
    ("1", r"Software\Classes\yqtb_html.book", "FriendlyTypeName", "YQTB book"),
    ("1", r"Software\Classes\yqtb_html.book\DefaultIcon", "", "[INSTALLDIR]yqtb_html.exe,0"),
    ("1", r"Software\Classes\yqtb_html.book\shell\open\command", "", '"[INSTALLDIR]yqtb_html.exe" "%1"'),
])
if book_type != wanted_type:
    problems.append("Registry rows of the book type: %s" % book_type)
upgrades = {(row["VersionMin"], row["VersionMax"], row["ActionProperty"]) for row in table("Upgrade")}
if ("", version, "WIX_UPGRADE_DETECTED") not in upgrades:
    problems.append("no Upgrade row for the older versions: %s" % upgrades)
actions = {row["Action"] for row in table("InstallExecuteSequence")}
if not {"FindRelatedProducts", "RemoveExistingProducts", "CreateShortcuts", "RegisterProduct"} <= actions:
    problems.append("InstallExecuteSequence lacks an action of the upgrade or the shortcut")
for p in problems:
    print("FAIL: msiinfo:", p, file=sys.stderr)
print("msiinfo: %d files, %d components, per-user, upgrade code %s" %
      (len(installed), len(components), properties.get("UpgradeCode")))
sys.exit(1 if problems else 0)
PYTHON
  tee -a "$transcript" || failures=$((failures + 1))

# ---- install under Wine ----------------------------------------------------
# A prefix left with an installation by a failed run is made anew.
"$source_dir/scripts/wine-run" "$prefix"
if win reg query 'HKCU\Software\yqtb_html' >/dev/null 2>&1; then
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
  "$source_dir/scripts/wine-run" "$prefix"
fi
local_data=$(win cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
roaming=$(win cmd /c 'echo %APPDATA%' | tr -d '\r')
folder=$(winepath -u "$local_data\\Programs\\yqtb_html" 2>/dev/null)
shortcut=$(winepath -u "$roaming\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)/"YQTB converter for html.lnk"

# The product's entries: "DisplayVersion" of each uninstall entry named yqtb_html.
entries() { win reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' |
            awk '/^HKEY/ {key=$0} /DisplayName +REG_SZ +yqtb_html$/ {named[key]=1}
                 /DisplayVersion/ {version[key]=$3} END {for (k in named) print version[k]}' | sort; }

installs() {
  local package=$1 status=0
  note "\$ msiexec /i $(basename "$package") /qn"
  win msiexec /i "$(windows_path "$package")" /qn || status=$?
  note "status $status; uninstall entries of yqtb_html: $(entries | tr '\n' ' ')"
  return $status
}
installs "$old" || fail "msiexec /i of version $older"
[ "$(entries)" = "$older" ] || fail "after installing $older the entries are '$(entries)'"
installs "$msi" || fail "msiexec /i of version $version"
[ "$(entries)" = "$version" ] || fail "the upgrade left the entries '$(entries)', not only $version"

note "installed in $local_data\\Programs\\yqtb_html:"
(cd "$folder" && find . -type f | LC_ALL=C sort | sed 's|^\./|  |') | tee -a "$transcript"
diff -r "$work/stage" "$folder" >&2 || fail "the installed files differ from the staged ones"
"$source_dir/tests/support/check-no-hooks" "$folder/yqtb_html.exe" "$folder/yqtbc.exe" | tee -a "$transcript" ||
  fail "the installed programs hold test hooks"
[ -f "$shortcut" ] || fail "no Start-menu shortcut $shortcut"
[ -f "$shortcut" ] && note "shortcut: Start Menu\\Programs\\$(basename "$shortcut")"
iconv -f UTF-16LE -t UTF-8 "$shortcut" 2>/dev/null | grep -aq 'yqtb_html\\yqtb_html.exe' ||
  grep -aq 'yqtb_html.exe' "$shortcut" || fail "the shortcut does not lead to yqtb_html.exe"
products=$(win reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>/dev/null | tr -d '\r')
icon=$(sed -n 's/^ *ProductIcon *REG_SZ *//p' <<<"$products")
[ "$(grep -c 'ProductName *REG_SZ *yqtb_html$' <<<"$products")" = 1 ] || fail "not one per-user product registration"
[ -n "$icon" ] && [ -s "$(winepath -u "$icon" 2>/dev/null)" ] || fail "the uninstall entry has no icon: '$icon'"
note "uninstall entry: DisplayVersion $(entries), icon $icon"

# The type of books, in this user's classes (Wine's HKEY_CLASSES_ROOT does
# not show them; Windows merges them into it).
classes='HKCU\Software\Classes'
value() { win reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"; }
default_value() { win reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
program="$local_data\Programs\yqtb_html\yqtb_html.exe"
[ "$(default_value "$classes\.yqtb")" = yqtb_html.book ] || fail ".yqtb does not name the ProgId yqtb_html.book"
[ "$(value "$classes\.yqtb" 'Content Type')" = text/x-yqtb ] || fail ".yqtb has not the content type text/x-yqtb"
win reg query "$classes\.yqtb\OpenWithProgids" /v yqtb_html.book >/dev/null 2>&1 || fail ".yqtb does not list the ProgId to open with"
[ "$(default_value "$classes\yqtb_html.book")" = "YQTB book" ] || fail "the ProgId has no name"
icon_value=$(default_value "$classes\yqtb_html.book\DefaultIcon")
[ "$icon_value" = "$program,0" ] || fail "the book's icon is '$icon_value', not the installed dialog's"
verb=$(default_value "$classes\yqtb_html.book\shell\open\command")
[ "$verb" = "\"$program\" \"%1\"" ] || fail "the open verb is '$verb'"
note "book type: .yqtb -> yqtb_html.book (text/x-yqtb), icon $icon_value, open: $verb"

# The open verb as the shell runs it for a double-clicked book: its program
# with the book in place of %1. The dialog needs a display, and the prefix's
# desktop must come from a program that has it.
mkdir "$work/double-click"
cp -r "$source_dir/examples/forest" "$work/double-click/forest"
double_clicked=$(windows_path "$work/double-click/forest/forest.yqtb")
verb_program=${verb#\"}
verb_program=${verb_program%%\"*}
verb_argument=${verb#\""$verb_program"\" \"}
verb_argument=${verb_argument%\"}
verb_argument=${verb_argument//%1/"$double_clicked"}
wineserver -k 2>/dev/null || true
wineserver -w
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  status=0
  (cd "$work/double-click" && "$source_dir/scripts/gui-test-env" bash -c '
    wine "$1" "$2" </dev/null >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 600); do [ -s forest/output/index.html ] && break; sleep 0.1; done
    sleep 0.5
    id=$(xdotool search --onlyvisible --name "^YQTB converter for html\$" 2>/dev/null | head -n1)
    [ -n "$id" ] && { eval "$(xdotool getwindowgeometry --shell "$id")"; xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)); sleep 0.2; xdotool key Escape; }
    for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill $pid 2>/dev/null
    wineserver -k 2>/dev/null
    [ -n "$id" ] && [ -s forest/output/index.html ]' verb "$verb_program" "$verb_argument") || status=$?
  [ $status -eq 0 ] || fail "the open verb did not start the dialog on the book and write its site"
  [ $status -eq 0 ] && note "open verb: the installed dialog compiled the double-clicked book ($(find "$work/double-click/forest/output" -type f | wc -l) files written)"
else
  note "SKIP: the open verb needs Xvfb and xdotool (scripts/install-deps gui)"
fi

# The installed compiler, on a copy of the installed example.
cp -r "$folder/examples/forest" "$work/forest"
book=$(windows_path "$work/forest/forest.yqtb")
note "\$ yqtbc.exe $book"
status=0
win "$folder/yqtbc.exe" "$book" >"$work/forest.out" 2>"$work/forest.err" || status=$?
note "status $status"
[ $status -eq 0 ] || fail "the installed yqtbc.exe exits with $status: $(cat "$work/forest.err")"
shown=$(windows_path "$work")
# The site's address that ends the compile is file:///Z:/... there.
sed "s|${shown//\\/\\\\}|@DIR@|; s|^file:///Z:$work/|file://@DIR@/|" "$work/forest.out" | sed '1s|\\|/|g' |
  cmp -s - "$source_dir/tests/e2e/expected/forest/stdout.txt" || fail "the console lines differ from tests/e2e/expected/forest/stdout.txt"
diff -r "$source_dir/tests/e2e/expected/forest/output" "$work/forest/output" >&2 || fail "the site differs from the Linux site"
note "$(tail -n1 "$work/forest.out" | tr -d '\r'); $(find "$work/forest/output" -type f | wc -l) files written," \
     "compared with tests/e2e/expected/forest byte for byte"
guide=$(win "$folder/yqtbc.exe" --lang=en --help | tr -d '\r' | grep 'format.en.md (English)')
[ "$guide" = "  $local_data\\Programs\\yqtb_html\\format.en.md (English)" ] ||
  fail "the installed yqtbc.exe --help names '$guide', not the guide beside it"

# ---- uninstall -------------------------------------------------------------
note "\$ msiexec /x $(basename "$msi") /qn"
status=0
win msiexec /x "$(windows_path "$msi")" /qn || status=$?
note "status $status; uninstall entries of yqtb_html: $(entries | tr '\n' ' ')"
[ $status -eq 0 ] || fail "msiexec /x exits with $status"
if [ -e "$folder" ]; then
  fail "files are left in $folder: $(cd "$folder" && find . | tr '\n' ' ')"
else
  note "$local_data\\Programs\\yqtb_html is gone"
fi
[ ! -e "$shortcut" ] || fail "the shortcut is left"
[ -z "$(entries)" ] || fail "an uninstall entry is left"
! win reg query 'HKCU\Software\yqtb_html' >/dev/null 2>&1 || fail "HKCU\\Software\\yqtb_html is left"
for key in .yqtb yqtb_html.book; do
  ! win reg query "$classes\\$key" >/dev/null 2>&1 || fail "$classes\\$key is left"
done
win reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>/dev/null | grep -q 'yqtb_html' &&
  fail "the product registration is left"

[ $failures -eq 0 ] && note "PASS"
exit $((failures > 0))
