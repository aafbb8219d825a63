#!/usr/bin/env python3
"""Pack a generated file as a resource blob.

usage: embed_resource.py INPUT OUTPUT.blob
The blob is the input's size as 8 bytes, least significant first, then the
input compressed with zlib; CorvanResources.h embeds it in the engine.
"""
import sys
import zlib


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, target = sys.argv[1:]
    with open(source, "rb") as f:
        raw = f.read()
    with open(target, "wb") as out:
        out.write(len(raw).to_bytes(8, "little"))
        out.write(zlib.compress(raw, 9))
    return 0


if __name__ == "__main__":
    sys.exit(main())
