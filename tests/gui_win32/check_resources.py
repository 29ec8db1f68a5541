#!/usr/bin/env python3
"""Reads back the resources of the Windows programs: the icon (16, 32, 48 and
256 pixels, the pictures of the Linux icon's PNGs), the version information
(the project's version, product name, file description, file name) and the
manifest (common controls 6, DPI awareness, long paths, Windows 7 to 11, no
elevation). wrestool and icotool come from icoutils.

Usage: check_resources.py ICON_FOLDER VERSION PROGRAM:DESCRIPTION..."""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

icons, version = sys.argv[1], sys.argv[2]
problems = []


# Resource NAME of type KIND written to TO (an icon group as an .ico file,
# anything else as its raw bytes).
def resource(program, kind, name, to):
    raw = [] if kind == 14 else ["--raw"]
    subprocess.run(["wrestool", "-x", *raw, "--type=%s" % kind, "--name=%s" % name, "-o", to, program], check=True)
    with open(to, "rb") as f:
        return f.read()


def pixels(png):
    return subprocess.run(["convert", png, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout


def check_icon(program, work):
    resource(program, 14, 1, os.path.join(work, "icon.ico"))
    listing = subprocess.run(["icotool", "-l", os.path.join(work, "icon.ico")], check=True, capture_output=True,
                             text=True).stdout
    sizes = sorted(int(word.split("=")[1]) for word in listing.split() if word.startswith("--width="))
    if sizes != [16, 32, 48, 256]:
        problems.append("%s: icon sizes %s, not 16, 32, 48, 256" % (program, sizes))
    pictures = os.path.join(work, "pictures")
    os.mkdir(pictures)
    subprocess.run(["icotool", "-x", "-o", pictures, os.path.join(work, "icon.ico")], check=True)
    for name in os.listdir(pictures):
        size = next(int(part.split("x")[0]) for part in name.split("_") if "x" in part and part[0].isdigit())
        linux = os.path.join(icons, "%dx%d/apps/yqtb_html.png" % (size, size))
        if pixels(os.path.join(pictures, name)) != pixels(linux):
            problems.append("%s: the %d-pixel icon is not %s" % (program, size, linux))


# VS_VERSIONINFO: a tree of (length, value length, type, key, padding, value, children).
def version_strings(data):
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        key_end = data.index(b"\0\0", at + 6)
        while (key_end - at) % 2:
            key_end = data.index(b"\0\0", key_end + 1)
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + size]
        children_at = (value_at + size + 3) & ~3
        children = []
        while children_at < at + length:
            child, child_length = node(children_at)
            children.append(child)
            children_at = (children_at + child_length + 3) & ~3
        return (key, kind, value, children), length

    root, _ = node(0)
    fixed = struct.unpack_from("<13I", root[2])
    strings = {}
    for block in root[3]:
        if block[0] == "StringFileInfo":
            for table in block[3]:
                for key, _, value, _ in table[3]:
                    strings[key] = value.decode("utf-16-le").rstrip("\0")
    return fixed, strings


def check_version(program, description, work):
    fixed, strings = version_strings(resource(program, 16, 1, os.path.join(work, "version.bin")))
    if fixed[0] != 0xFEEF04BD:
        problems.append("%s: no VS_FIXEDFILEINFO" % program)
    parts = [int(p) for p in version.split(".")] + [0]
    wanted = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    if (fixed[2], fixed[3]) != wanted or (fixed[4], fixed[5]) != wanted:
        problems.append("%s: the fixed file and product versions are not %s" % (program, version))
    expected = {"ProductName": "yqtb_html", "ProductVersion": version, "FileVersion": version,
                "FileDescription": description, "OriginalFilename": os.path.basename(program),
                "CompanyName": "the yqtb_html developers"}
    for key, value in expected.items():
        if strings.get(key) != value:
            problems.append("%s: %s is %r, not %r" % (program, key, strings.get(key), value))
    if "MIT License" not in strings.get("LegalCopyright", ""):
        problems.append("%s: LegalCopyright does not name the licence" % program)
    print("%s: %s" % (os.path.basename(program), ", ".join("%s=%s" % item for item in sorted(strings.items()))))


def check_manifest(program, work):
    tree = ElementTree.fromstring(resource(program, 24, 1, os.path.join(work, "manifest.xml")))
    v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
    compatibility = "{urn:schemas-microsoft-com:compatibility.v1}"
    controls = [identity.attrib for identity in tree.iter(v1 + "assemblyIdentity")
                if identity.get("name") == "Microsoft.Windows.Common-Controls"]
    if controls != [{"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                     "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}]:
        problems.append("%s: the manifest does not ask for the common controls 6: %s" % (program, controls))
    settings = {}
    for element in tree.iter():
        if element.tag.endswith("}windowsSettings"):
            for setting in element:
                settings[setting.tag.split("}")[1]] = (setting.tag.split("}")[0][1:], (setting.text or "").strip())
    wanted = {"dpiAware": ("http://schemas.microsoft.com/SMI/2005/WindowsSettings", "true"),
              "dpiAwareness": ("http://schemas.microsoft.com/SMI/2016/WindowsSettings", "PerMonitorV2, System"),
              "longPathAware": ("http://schemas.microsoft.com/SMI/2016/WindowsSettings", "true")}
    if settings != wanted:
        problems.append("%s: windowsSettings %s, not %s" % (program, settings, wanted))
    systems = [os_.get("Id") for os_ in tree.iter(compatibility + "supportedOS")]
    windows_7_to_11 = ["{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                       "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]
    if systems != windows_7_to_11:
        problems.append("%s: supportedOS %s, not Windows 7, 8, 8.1 and 10/11" % (program, systems))
    levels = [level.get("level") for level in tree.iter(v3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append("%s: requestedExecutionLevel %s, not asInvoker" % (program, levels))


for argument in sys.argv[3:]:
    program, description = argument.split(":", 1)
    with tempfile.TemporaryDirectory() as work:
        check_icon(program, work)
        check_version(program, description, work)
        check_manifest(program, work)
for problem in problems:
    print("FAIL:", problem, file=sys.stderr)
sys.exit(1 if problems else 0)
