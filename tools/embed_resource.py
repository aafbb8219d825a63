#!/usr/bin/env python3
"""Pack a generated file as a resource blob.

usage: embed_resource.py [--stored] INPUT OUTPUT.blob
The blob is the input's size as 8 bytes, least significant first, then the
input compressed with zlib; CorvanResources.h embeds it in the engine.
With --stored the input follows as it is, and the size's top bit is set:
for the few small resources that nearly every document reads, which are
then copied rather than inflated.
"""
import sys
import zlib

STORED = 1 << 63


def main() -> int:
    args = sys.argv[1:]
    stored = bool(args) and args[0] == "--stored"
    if stored:
        args = args[1:]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    source, target = args
    with open(source, "rb") as f:
        raw = f.read()
    with open(target, "wb") as out:
        out.write((len(raw) | (STORED if stored else 0)).to_bytes(8, "little"))
        out.write(raw if stored else zlib.compress(raw, 9))
    return 0


if __name__ == "__main__":
    sys.exit(main())
