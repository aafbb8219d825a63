#!/usr/bin/env python3
"""Page text beside mutool and pdftotext, on the same pages in one run.

  bench/text_bench.py [--dump build/rel/bench/pagetext_dump] [--runs 3]
                      [DOCUMENT ...]

Each document is read whole, each way in a process of its own, one thread:
  ours type 8   pagetext_dump DOCUMENT 8 (renderer and text funnel, plain text)
  ours engine 8 pagetext_dump --engine DOCUMENT 8 (the same, each page selected
                and its text asked for through the engine interface)
  ours type 0   pagetext_dump DOCUMENT 0 (simple extractor)
  mutool        mutool draw -F txt -o /dev/null DOCUMENT
  pdftotext     pdftotext DOCUMENT /dev/null
For each it prints pages per second of processor time (user and system, the
fastest of --runs runs, process start and document loading included) and the
peak resident memory, the ratio of ours to each peer (above 1: ours is
faster), then how much the peak memory of ours grows per page (the first
half of the pages against all of them). Without a document it takes the reference manual
of the R documentation package (refman.pdf of r-doc-pdf, 2,415 pages),
installed or unpacked under /usr/share.
"""
import argparse
import os
import re
import subprocess
import sys

DEFAULT = [
    "/usr/share/doc/r-doc-pdf/manual/refman.pdf",
    "/usr/share/R/doc/manual/refman.pdf",
]


def run_once(argv):
    """Processor seconds (user and system) and peak resident kilobytes of one
    run; None when it fails."""
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        return None
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def best_of(argv, runs):
    """The least processor time and the largest peak of runs; None when one fails."""
    best = None
    for _ in range(runs):
        res = run_once(argv)
        if res is None:
            return None
        best = res if best is None else (min(best[0], res[0]), max(best[1], res[1]))
    return best


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(here, "..", "build", "rel", "bench", "pagetext_dump"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("documents", nargs="*")
    args = ap.parse_args()
    docs = args.documents or [d for d in DEFAULT if os.path.exists(d)][:1]
    if not docs:
        sys.exit("no document: install r-doc-pdf or name one")
    for doc in docs:
        info = subprocess.run(["pdfinfo", doc], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        m = re.search(r"^Pages:\s+(\d+)", info, re.M)
        pages = int(m.group(1)) if m else 0
        ways = {
            "ours type 8": [args.dump, doc, "8"],
            "ours engine 8": [args.dump, "--engine", doc, "8"],
            "ours type 0": [args.dump, doc, "0"],
            "mutool": ["mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", doc],
            "pdftotext": ["pdftotext", "-q", doc, "/dev/null"],
        }
        measures = {name: best_of(argv, args.runs) for name, argv in ways.items()}
        times = {name: m and m[0] for name, m in measures.items()}
        print(f"{doc}: {pages} pages")
        for name, m in measures.items():
            print(f"  {name:12s} " + ("failed" if m is None else
                                      f"{pages / m[0]:8.1f} pages/s  ({m[0]:.2f} s, peak {m[1] // 1024} MiB)"))
        for ours in ("ours type 8", "ours engine 8", "ours type 0"):
            for peer in ("mutool", "pdftotext"):
                if times[ours] and times[peer]:
                    print(f"  {ours} / {peer}: {times[peer] / times[ours]:.2f}x, memory "
                          f"{measures[ours][1] / measures[peer][1]:.2f}x")
        half = pages // 2
        for name, argv in (("type 8", [args.dump, doc, "8"]), ("engine 8", [args.dump, "--engine", doc, "8"]),
                           ("type 0", [args.dump, doc, "0"])):
            first = run_once(argv + ["1", str(half)]) if half > 0 else None
            whole = run_once(argv + ["1", str(pages)]) if half > 0 else None
            if first and whole:
                growth = (whole[1] - first[1]) / (pages - half)
                print(f"  ours {name} peak memory: {whole[1]} KB, {growth:.1f} KB more per page")


if __name__ == "__main__":
    main()
