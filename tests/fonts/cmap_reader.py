#!/usr/bin/env python3
"""A small, separate reader of CMap files for the CMap tests.

usage:
  cmap_reader.py files DIR NAME...   CMap files named NAME somewhere under DIR
  cmap_reader.py json                ToUnicode CMaps of a PDF, from the output
                                     of `qpdf --json=2 --json-stream-data=inline
                                     --decode-level=generalized` on stdin

For every CMap it prints "cmap KEY HEXTEXT" (HEXTEXT: the CMap text in hex,
json mode only, else "-") and then "map CODE RESULT UNIT..." for a sample of
codes: the low and high code of every entry, one inside, and one past the
high end. RESULT is -1 for an unmapped code, else the number of units; CID
CMaps give the CID as their one unit. Ranges are taken in file order, the
first that maps a code wins; a range adds its offset to every non-zero unit
of its target.
"""
import base64
import bisect
import json
import os
import re
import sys

TOKEN = re.compile(rb"<[0-9A-Fa-f\s]*>|\[|\]|[^\s\[\]<>%]+")


def tokens(text):
    for line in re.split(rb"[\r\n]", text):
        line = line.split(b"%", 1)[0]
        for m in TOKEN.finditer(line):
            yield m.group(0)


def hex_value(tok):
    return int(re.sub(rb"\s", b"", tok[1:-1]) or b"0", 16)


def units(tok):
    if tok.startswith(b"<"):
        digits = re.sub(rb"\s", b"", tok[1:-1])
        return [int(digits[i:i + 4], 16) for i in range(0, len(digits) - 3, 4)][:4]
    return [int(tok) & 0xFFFF]


def read(text):
    """(kind, entries): kind 'cid' or 'bf'; entries (low, high, value)."""
    cmap_type = None
    cid, bf = [], []
    toks = list(tokens(text))
    i = 0
    section = None
    while i < len(toks):
        t = toks[i]
        if t == b"/CMapType" and i + 1 < len(toks):
            cmap_type = toks[i + 1]
        if t in (b"beginbfchar", b"beginbfrange", b"begincidchar", b"begincidrange"):
            section = t[5:]
            i += 1
            continue
        if t.startswith(b"end"):
            section = None
            i += 1
            continue
        if section in (b"bfchar", b"cidchar") and i + 1 < len(toks):
            low, value = toks[i], toks[i + 1]
            if section == b"bfchar":
                bf.append((hex_value(low), hex_value(low), units(value)))
            else:
                cid.append((hex_value(low), hex_value(low), int(value)))
            i += 2
            continue
        if section in (b"bfrange", b"cidrange") and i + 2 < len(toks):
            low, high, value = hex_value(toks[i]), hex_value(toks[i + 1]), toks[i + 2]
            i += 3
            if section == b"cidrange":
                cid.append((low, high, int(value)))
            elif value == b"[":
                code = low
                while i < len(toks) and toks[i] != b"]":
                    if code <= high:
                        bf.append((code, code, units(toks[i])))
                    code += 1
                    i += 1
                i += 1
            else:
                bf.append((low, high, units(value)))
            continue
        i += 1
    if cmap_type in (b"0", b"1") and cid:
        return "cid", cid
    return "bf", bf


def value_at(kind, low, value, code):
    if kind == "cid":
        return [(value + code - low) & 0xFFFF]
    out = [(u + code - low) & 0xFFFF if u else 0 for u in value]
    while out and out[-1] == 0:
        out.pop()
    return out or None


def report(key, text, show_text):
    kind, entries = read(text)
    print("cmap", key, text.hex() if show_text else "-")
    codes = set()
    for low, high, _ in entries:
        codes.update((low, high, (low + high) // 2, high + 1))
    codes = sorted(c for c in codes if c <= 0xFFFFFFFF)
    # Entries from the last to the first, so that the first in file order
    # that maps a code is the one left standing.
    result = {}
    for low, high, value in reversed(entries):
        for i in range(bisect.bisect_left(codes, low), bisect.bisect_right(codes, high)):
            mapped = value_at(kind, low, value, codes[i])
            if mapped is not None:
                result[codes[i]] = mapped
    for code in codes:
        mapped = result.get(code)
        if mapped is None:
            print("map", code, -1)
        else:
            print("map", code, len(mapped), *mapped)


def main():
    if sys.argv[1] == "files":
        root = sys.argv[2]
        found = {}
        for folder, _, names in os.walk(root):
            for name in names:
                found.setdefault(name, os.path.join(folder, name))
        for name in sys.argv[3:]:
            with open(found[name], "rb") as f:
                report(name, f.read(), False)
        return 0
    doc = json.load(sys.stdin)
    objects = {}
    for part in doc["qpdf"][1:]:
        objects.update(part)
    refs = set()

    def walk(value):
        if isinstance(value, dict):
            for k, v in value.items():
                if k == "/ToUnicode" and isinstance(v, str) and v.endswith(" R"):
                    refs.add("obj:" + v)
                walk(v)
        elif isinstance(value, list):
            for v in value:
                walk(v)

    walk(objects)
    for ref in sorted(refs):
        stream = objects.get(ref, {}).get("stream")
        if not stream or "data" not in stream or stream["dict"].get("/Filter"):
            continue  # data that qpdf left encoded
        report(ref.replace(" ", "_"), base64.b64decode(stream["data"]), True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
