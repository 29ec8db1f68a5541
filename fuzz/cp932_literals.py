#!/usr/bin/env python3
"""Copies C++ sources with every non-ASCII character inside a string or
character literal replaced by the octal escapes of its CP932 bytes.

clang accepts only UTF-8 as its execution character set; the copies give the
literals the bytes that g++ -fexec-charset=CP932 gives them. Comments and
everything outside literals stay as they are.

Usage: cp932_literals.py SOURCE_ROOT DEST_ROOT FOLDER...
"""
import os
import sys


def escape(ch):
    return "".join("\\%03o" % b for b in ch.encode("cp932"))


def convert(text):
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(text[i:end])
            i = end
        elif c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(text[i:end])
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = ")" + text[i + 2:open_paren] + '"'
            end = text.find(delimiter, open_paren) + len(delimiter)
            body = text[i:end]
            if any(ord(ch) > 127 for ch in body):
                raise SystemExit("raw literal with non-ASCII text is not supported")
            out.append(body)
            i = end
        elif c in "\"'":
            j = i + 1
            piece = [c]
            while j < n and text[j] != c:
                if text[j] == "\\":
                    piece.append(text[j:j + 2])
                    j += 2
                    continue
                ch = text[j]
                piece.append(escape(ch) if ord(ch) > 127 else ch)
                j += 1
            piece.append(c)
            out.append("".join(piece))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def main():
    source_root, dest_root, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
    for folder in folders:
        for base, _, names in os.walk(os.path.join(source_root, folder)):
            for name in names:
                if not name.endswith((".h", ".cpp", ".def", ".S")):
                    continue
                source = os.path.join(base, name)
                dest = os.path.join(dest_root, os.path.relpath(source, source_root))
                with open(source, encoding="utf-8") as f:
                    text = f.read()
                converted = convert(text) if name.endswith((".h", ".cpp", ".def")) else text
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                old = None
                if os.path.exists(dest):
                    with open(dest, encoding="utf-8") as f:
                        old = f.read()
                if old != converted:
                    with open(dest, "w", encoding="utf-8") as f:
                        f.write(converted)
        # A copy whose source moved or went would still be globbed by the build.
        for base, _, names in os.walk(os.path.join(dest_root, folder)):
            for name in names:
                dest = os.path.join(base, name)
                if name.endswith((".h", ".cpp", ".def", ".S")) and not os.path.exists(
                        os.path.join(source_root, os.path.relpath(dest, dest_root))):
                    os.remove(dest)


if __name__ == "__main__":
    main()
