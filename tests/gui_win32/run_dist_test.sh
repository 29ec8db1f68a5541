#!/usr/bin/env bash
# The zip for Windows users (scripts/windows-dist): one folder with both
# programs, GUI and console, each needing only DLLs of the system; the example
# book; the format guide, the README in Japanese and English, the licence and
# the runtime's licences, UTF-8 with a BOM and CR LF line ends; the VS Code
# extension of the build's version.
# The programs are those of a release build, without the tests' hooks: no
# name of one is in them (tests/support/check-no-hooks).
# Usage: run_dist_test.sh RELEASE_BUILD_DIR
set -euo pipefail

build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/../../scripts/windows-dist" "$build" "$work/yqtb_html-windows-x64.zip" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
python3 - "$work/yqtb_html-windows-x64.zip" "$here/../.." "$work/unpacked" "$version" <<'PYTHON'
import json, os, struct, sys, zipfile

zip_path, source, unpacked, version = sys.argv[1:5]
example = os.path.join(source, "examples/forest")
archive = zipfile.ZipFile(zip_path)
names = {n for n in archive.namelist() if not n.endswith("/")}
top = "yqtb_html-windows-x64/"
texts = ("README.txt", "format.md", "format.en.md", "LICENSE.txt", "THIRD-PARTY.txt")
vsix = "yqtb-%s.vsix" % version
wanted = {top + n for n in ("yqtb_html.exe", "yqtbc.exe", vsix) + texts}
wanted |= {top + "examples/forest/" + n for n in os.listdir(example)}
problems = []
if names != wanted:
    problems.append("entries differ: missing %s, extra %s" % (sorted(wanted - names), sorted(names - wanted)))
archive.extractall(unpacked)
for text in texts:
    data = open(os.path.join(unpacked, top, text), "rb").read()
    if not data.startswith(b"\xef\xbb\xbf") or b"\n" in data.replace(b"\r\n", b""):
        problems.append(text + " is not UTF-8 with a BOM and CR LF line ends")
def text_of(name):
    return open(os.path.join(unpacked, top, name), encoding="utf-8-sig").read().replace("\r\n", "\n")
if text_of("LICENSE.txt") != open(os.path.join(source, "LICENSE"), encoding="utf-8").read():
    problems.append("LICENSE.txt is not the repository's LICENSE")
# Each runtime library that the linker puts into the programs, with the
# notice its terms ask for.
third_party = text_of("THIRD-PARTY.txt")
for notice in ("libstdc++", "libgcc", "GCC RUNTIME LIBRARY EXCEPTION", "Version 3.1, 31 March 2009",
               "the mingw-w64 project", "Redistributions in binary form must reproduce",
               "Lucent Technologies", "winpthreads", "Permission is hereby granted"):
    if notice not in third_party:
        problems.append("THIRD-PARTY.txt lacks '%s'" % notice)
readme = open(os.path.join(unpacked, top, "README.txt"), encoding="utf-8-sig").read()
if "[日本語]" not in readme or "[English]" not in readme:
    problems.append("the README lacks its Japanese or its English part")
if top + vsix in names:
    extension = zipfile.ZipFile(os.path.join(unpacked, top, vsix))
    manifest = json.loads(extension.read("extension/package.json"))
    if manifest.get("version") != version or "extension/syntaxes/yqtb.tmLanguage.json" not in extension.namelist():
        problems.append("%s is not the extension of version %s" % (vsix, version))
for n in os.listdir(example):
    if open(os.path.join(example, n), "rb").read() != open(os.path.join(unpacked, top, "examples/forest", n), "rb").read():
        problems.append("examples/forest/%s differs" % n)

# The PE header's subsystem (2 GUI, 3 console) and the DLLs a program imports.
def pe(path):
    data = open(path, "rb").read()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    optional = header + 24
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    sections_at = optional + struct.unpack_from("<H", data, header + 20)[0]
    sections = [struct.unpack_from("<8sIIII", data, sections_at + 40 * i)
                for i in range(struct.unpack_from("<H", data, header + 6)[0])]
    def offset(rva):
        for _, size, address, raw_size, raw in sections:
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        raise ValueError(rva)
    imports_rva = struct.unpack_from("<I", data, optional + 112 + 8)[0]
    dlls, at = [], offset(imports_rva)
    while True:
        entry = struct.unpack_from("<IIIII", data, at)
        if not any(entry):
            break
        name = offset(entry[3])
        dlls.append(data[name:data.index(b"\0", name)].decode().lower())
        at += 20
    return subsystem, dlls

# Winsock and its extensions (the site server of yqtbc.exe) and ntdll (opens
# from a folder's handle) come with every Windows.
system = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll",
          "advapi32.dll", "msvcrt.dll", "ucrtbase.dll", "shlwapi.dll", "ws2_32.dll", "mswsock.dll", "ntdll.dll"}
for program, subsystem in (("yqtb_html.exe", 2), ("yqtbc.exe", 3)):
    found, dlls = pe(os.path.join(unpacked, top, program))
    if found != subsystem:
        problems.append("%s has subsystem %d, not %d" % (program, found, subsystem))
    foreign = [d for d in dlls if d not in system and not d.startswith("api-ms-win-")]
    if foreign:
        problems.append("%s needs DLLs beside it: %s" % (program, foreign))
    print("%s: subsystem %d, imports %s" % (program, found, " ".join(dlls)))
for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PYTHON
"$here/../support/check-no-hooks" "$work/unpacked/yqtb_html-windows-x64/yqtb_html.exe" "$work/unpacked/yqtb_html-windows-x64/yqtbc.exe"
echo "PASS"
