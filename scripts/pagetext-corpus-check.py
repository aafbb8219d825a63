#!/usr/bin/env python3
"""Plain text (extraction type 8) of the shared corpus's pages against pdftotext
and mutool.

For every PDF under the corpus (its first MAX_PAGES pages), words are the
maximal runs of letters and digits; two texts are compared as bags of words
by F1. A page counts when pdftotext gives at least MIN_WORDS words and
pdftotext and mutool agree at F1 >= 0.95 (the peer-agreed pages); the check
reports the share of those pages where ours reaches F1 >= 0.95 against
pdftotext, once with our ligatures kept and once with them written out as
both peers write them, and lists every miss with the words it lacks and adds.

  scripts/pagetext-corpus-check.py [--dump build/rel/bench/pagetext_dump]
      [--corpus /work/shared/corpus] [--type 8] [--jobs 4] [--sample N]
      [--cache DIR] [--misses FILE] [--fold-ligatures] [--all-pages]

Peer outputs are cached (by path, size and modification time) in --cache.
"""
import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import subprocess
import sys

MAX_PAGES = 8
MIN_WORDS = 10
AGREE = 0.95
WORD = re.compile(r"[^\W_]+")


LIGATURES = {"\ufb00": "ff", "\ufb01": "fi", "\ufb02": "fl", "\ufb03": "ffi", "\ufb04": "ffl", "\ufb05": "st",
             "\ufb06": "st"}


def fold(text):
    """Ligatures U+FB00-FB06 written out, as both peers write them."""
    for lig, plain in LIGATURES.items():
        text = text.replace(lig, plain)
    return text


def words(text):
    return WORD.findall(text)


def f1(ours, theirs):
    if not ours and not theirs:
        return 1.0
    a, b = collections.Counter(ours), collections.Counter(theirs)
    common = sum((a & b).values())
    if common == 0:
        return 0.0
    p, r = common / sum(a.values()), common / sum(b.values())
    return 2 * p * r / (p + r)


def run(argv, timeout):
    try:
        res = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
        return res.returncode, res.stdout.decode("utf-8", "replace")
    except (subprocess.TimeoutExpired, OSError):
        return -1, ""


def pages_of(text, count):
    parts = text.split("\f")
    return (parts + [""] * count)[:count]


def peers(path, cache):
    st = os.stat(path)
    key = hashlib.sha1(f"{path}|{st.st_size}|{st.st_mtime}|{MAX_PAGES}".encode()).hexdigest()
    cached = os.path.join(cache, key + ".json")
    if os.path.exists(cached):
        with open(cached) as f:
            return json.load(f)
    result = None
    rc, info = run(["pdfinfo", path], 30)
    m = re.search(r"^Pages:\s+(\d+)", info, re.M)
    if rc == 0 and m and int(m.group(1)) > 0:
        count = min(int(m.group(1)), MAX_PAGES)
        rc1, poppler = run(["pdftotext", "-q", "-f", "1", "-l", str(count), path, "-"], 60)
        rc2, mupdf = run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", path, f"1-{count}"], 60)
        if rc1 == 0 and rc2 == 0:
            result = {"count": count, "poppler": pages_of(poppler, count), "mupdf": pages_of(mupdf, count)}
    with open(cached, "w") as f:
        json.dump(result, f)
    return result


def check(path, args):
    p = peers(path, args.cache)
    if p is None:
        return []
    agreed = []
    for i in range(p["count"]):
        theirs = words(p["poppler"][i])
        if len(theirs) >= MIN_WORDS and (args.all_pages or f1(words(p["mupdf"][i]), theirs) >= AGREE):
            agreed.append(i)
    if not agreed:
        return []
    rc, ours = run([args.dump, path, str(args.type), "1", str(p["count"])], 120)
    ours_pages = pages_of(ours, p["count"])
    rows = []
    for i in agreed:
        theirs = words(p["poppler"][i])
        scores = {}
        for folded in (False, True):
            mine = words(fold(ours_pages[i]) if folded else ours_pages[i])
            score = f1(mine, theirs)
            if args.all_pages:
                score = max(score, f1(mine, words(p["mupdf"][i])))
            scores[folded] = (score, mine)
        score, mine = scores[args.fold_ligatures]
        a, b = collections.Counter(mine), collections.Counter(theirs)
        lacks = list((b - a).elements())[:8]
        adds = list((a - b).elements())[:8]
        rows.append((path, i + 1, score, rc, lacks, adds, scores[not args.fold_ligatures][0]))
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(here, "..", "build", "rel", "bench", "pagetext_dump"))
    ap.add_argument("--corpus", default=os.environ.get("PDF_CORPUS", "/work/shared/corpus"))
    ap.add_argument("--type", type=int, default=8)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--sample", type=int, default=1, help="take every Nth file")
    ap.add_argument("--cache", default=os.path.expanduser("~/.cache/corvan-pagetext"))
    ap.add_argument("--misses", default="")
    ap.add_argument("--fold-ligatures", action="store_true",
                    help="list the misses with our ligatures written out (we keep them; both peers expand them); "
                    "both figures are reported either way")
    ap.add_argument("--all-pages", action="store_true",
                    help="every text page, also where the peers disagree (ours against the nearer peer)")
    args = ap.parse_args()
    os.makedirs(args.cache, exist_ok=True)
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(args.corpus) for f in fs if f.lower().endswith(".pdf"))
    files = files[:: args.sample]
    rows = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for r in pool.map(lambda f: check(f, args), files):
            rows.extend(r)
    good = [r for r in rows if r[2] >= AGREE]
    share = 100.0 * len(good) / len(rows) if rows else 0.0
    out = open(args.misses, "w") if args.misses else sys.stdout
    kinds = collections.Counter()
    for path, page, score, rc, lacks, adds, _ in sorted(rows, key=lambda r: r[2]):
        if score >= AGREE:
            continue
        # A first sorting of the misses; the report names the real cause.
        kind = "not loaded" if rc != 0 else "no text" if not adds and score == 0 else "text differs"
        kinds[kind] += 1
        rel = os.path.relpath(path, args.corpus)
        print(f"miss {kind}: {score:.3f} {rel} p{page} lacks={' '.join(lacks)!r} adds={' '.join(adds)!r}", file=out)
    way = "ligatures written out" if args.fold_ligatures else "ligatures kept"
    print(f"type {args.type}, {way}: {len(good)} of {len(rows)} peer-agreed pages reach F1 >= {AGREE} ({share:.1f}%)")
    other = [r for r in rows if r[6] >= AGREE]
    other_way = "ligatures kept" if args.fold_ligatures else "ligatures written out"
    if rows:
        print(f"type {args.type}, {other_way}: {len(other)} of {len(rows)} ({100.0 * len(other) / len(rows):.1f}%)")
    loaded = len(rows) - kinds["not loaded"]
    if loaded:
        print(f"  of the pages whose document loads: {len(good)} of {loaded} ({100.0 * len(good) / loaded:.1f}%)")
    print("  misses by kind: " + ", ".join(f"{k} {n}" for k, n in sorted(kinds.items())))


if __name__ == "__main__":
    main()
