#!/usr/bin/env python3
"""Write cmake/TextOrder.ld: the functions that drawing a page runs, placed
together at the front of the program's code.

usage: order_text.py RENDER_BENCH BENCH_FOLDER [CORPUS_FOLDER] [OUTPUT]

A process that draws one page touches about a fifth of the engine's code,
but that fifth lay spread over nearly all of it: each 64 KiB of code first
run costs a page fault, and where page faults are dear (virtual machines)
the scattered code cost a one-page document a millisecond or more. The
functions run while drawing the bench documents (bench/make_documents.py)
and a sample of the corpus (every 25th PDF under 3 MB, first two pages at
72 dpi) are found with valgrind's callgrind, ordered by how many documents
run them (the start-up and the common paths first), and listed in a linker
script that places their sections (the code is compiled with
-ffunction-sections) before the rest of the code. A function added later is
only placed among the rest, and a name that no longer exists matches
nothing: the list goes stale without harm, and is written again with this
script.
"""
import os
import re
import subprocess
import sys
import tempfile
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "..", "cmake", "TextOrder.ld")
# The objects whose code is ordered: the program and the GDI+ library (found
# beside it).
GDIPLUS_LIBRARY = "libcorvan_gdiplus.so"
CORPUS_STEP = 25
CORPUS_MAX_BYTES = 3 << 20
TIMEOUT = 300


def documents(bench_folder, corpus_folder):
    docs = sorted(os.path.join(bench_folder, f) for f in os.listdir(bench_folder) if f.endswith(".pdf"))
    if corpus_folder:
        found = []
        for root, _, files in os.walk(corpus_folder):
            for f in files:
                path = os.path.join(root, f)
                if f.lower().endswith(".pdf") and os.path.getsize(path) < CORPUS_MAX_BYTES:
                    found.append(path)
        found.sort()
        docs += found[::CORPUS_STEP]
    return docs


def own_functions(binary):
    """The mangled names of the functions the program and the GDI+ library
    define. callgrind does not tell their objects by itself once their code
    is ordered: it names the object of code outside .text "???"."""
    names = set()
    for obj in (binary, os.path.join(os.path.dirname(binary), GDIPLUS_LIBRARY)):
        if not os.path.exists(obj):
            continue
        out = subprocess.run(["nm", "--defined-only", obj], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in "tTwW":
                names.add(parts[2])
    return names


def functions_run(binary, doc, out):
    """The mangled names of the functions that drawing the first two pages
    of doc runs (callgrind writes to out)."""
    try:
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                        "--compress-pos=no", "--callgrind-out-file=" + out, binary, "--render-engine", doc, "1",
                        "2", "72"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        pass
    names = set()
    if not os.path.exists(out):
        return names
    with open(out, errors="replace") as f:
        for line in f:
            if line.startswith(("fn=", "cfn=")):
                name = line[line.index("=") + 1:].strip().split("'")[0]  # 'N marks recursion levels
                if name and not name.startswith(("0x", "(")):
                    names.add(name)
    os.remove(out)
    return names


def with_aliases(name):
    """A constructor or destructor runs under one of its names, but its code
    lies in the section of another: all are listed."""
    m = re.search(r"(C[123]|D[012])E", name) if name.startswith("_Z") else None
    if not m:
        return [name]
    kinds = ("C1", "C2") if m.group(1)[0] == "C" else ("D0", "D1", "D2")
    return [name] + [name[:m.start()] + k + name[m.start() + 2:] for k in kinds if k != m.group(1)]


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, bench_folder = sys.argv[1], sys.argv[2]
    corpus_folder = sys.argv[3] if len(sys.argv) > 3 else None
    output = sys.argv[4] if len(sys.argv) > 4 else DEFAULT_OUTPUT
    docs = documents(bench_folder, corpus_folder)
    own = own_functions(binary)
    counts = Counter()
    with tempfile.TemporaryDirectory() as scratch, ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        outs = [os.path.join(scratch, "%d.out" % i) for i in range(len(docs))]
        profiled = 0
        for names in pool.map(lambda a: functions_run(binary, *a), zip(docs, outs)):
            names &= own
            counts.update(names)
            profiled += bool(names)
    # A run that valgrind could not profile leaves the list short: too many
    # of them and the list is not written.
    if profiled * 10 < len(docs) * 9:
        print("only %d of %d documents were profiled; %s is left as it was" % (profiled, len(docs), output),
              file=sys.stderr)
        return 1
    placed, seen = [], set()
    for name, _ in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
        for n in with_aliases(name):
            if n not in seen:
                seen.add(n)
                placed.append(n)
    with open(output, "w") as f:
        f.write("/* The functions that drawing a page runs, first, most used first: written\n"
                "   by bench/order_text.py from %d documents; see there. */\n" % len(docs))
        f.write("SECTIONS\n{\n  .text.ordered :\n  {\n")
        for n in placed:
            f.write("    *(.text.%s)\n" % n)
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print("%d functions from %d documents -> %s" % (len(placed), len(docs), output))
    return 0


if __name__ == "__main__":
    sys.exit(main())
