#!/usr/bin/env python3
"""Round-trip check over a folder of PDF files.

Every file is loaded and saved through the document layer (pdf_roundtrip),
then the saved copy is compared with the original by independent tools:

- qpdf --check: the copy may show no kind of warning or error that the
  original lacked;
- pdfinfo: the same page count and the same page sizes (a page it gives
  0 x 0, one it cannot read, has no size to compare; fewer pages count as
  lost when qpdf --show-npages also finds fewer);
- pdftotext: the same text of page 1 (white space normalised).

Files that the loader refuses are listed with the reason it gives, together
with qpdf's verdict on them (a file qpdf checks without errors must open).

    roundtrip_corpus.py --tool build/rel/tools/pdf_roundtrip CORPUS [--out DIR]
                        [--jobs 4] [--sample N] [--timeout 60]

Prints a summary and writes report.tsv into the output folder.
"""
import argparse
import concurrent.futures
import csv
import os
import re
import subprocess
import sys
import tempfile

PASSWORD_RE = re.compile(r"U=([^,.]*)")


def run(argv, timeout):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")
    except subprocess.TimeoutExpired:
        return -9, "", "timeout"


def qpdf_kinds(path, password, timeout):
    """qpdf --check: (exit code, set of message kinds). A kind is a warning or
    error line without file names, numbers and offsets."""
    argv = ["qpdf", "--check"]
    if password:
        argv.append("--password=" + password)
    argv.append(path)
    code, out, err = run(argv, timeout)
    kinds = set()
    for line in (out + "\n" + err).splitlines():
        if "WARNING" not in line:
            continue
        line = line.replace(path, "FILE")
        # The streams of a page are listed by number; a copy may number them
        # differently (and the selected page gains a stream for new content).
        line = re.sub(r"page object \d+ \d+( stream \d+ \d+,?)*", "page object", line)
        line = re.sub(r"stream object \d+ \d+", "object", line)
        line = re.sub(r"object \d+ \d+ at offset \d+", "object", line)
        line = re.sub(r"\(object [^)]*\)", "", line)
        line = re.sub(r"offset \d+", "offset N", line)
        line = re.sub(r"\d+", "N", line)
        kinds.add(line.strip())
    if code == 2:
        kinds.add("qpdf: errors")
    return code, kinds


def pdfinfo(path, password, timeout):
    argv = ["pdfinfo", "-f", "1", "-l", "100000"]
    if password:
        argv += ["-upw", password]
    argv.append(path)
    code, out, _ = run(argv, timeout)
    if code != 0:
        return None
    pages, sizes = None, []
    for line in out.splitlines():
        if line.startswith("Pages:"):
            pages = int(line.split()[1])
        m = re.match(r"Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)", line)
        if m:
            sizes.append((round(float(m.group(1))), round(float(m.group(2)))))
    return pages, sizes


def qpdf_pages(path, password, timeout):
    argv = ["qpdf", "--show-npages"]
    if password:
        argv.append("--password=" + password)
    argv.append(path)
    code, out, _ = run(argv, timeout)
    try:
        return int(out.strip()) if code in (0, 3) else None
    except ValueError:
        return None


def page1_text(path, password, timeout):
    argv = ["pdftotext", "-q", "-f", "1", "-l", "1"]
    if password:
        argv += ["-upw", password]
    argv += [path, "-"]
    code, out, _ = run(argv, timeout)
    if code != 0:
        return None
    return " ".join(out.split())


def passwords_of(corpus):
    table = {}
    tsv = os.path.join(corpus, "passwords.tsv")
    if os.path.exists(tsv):
        with open(tsv, encoding="utf-8", errors="replace") as f:
            for row in csv.reader(f, delimiter="\t"):
                if len(row) >= 2:
                    table[row[0]] = row[1]
    return table


def check(path, rel, password, args, outdir):
    saved = os.path.join(outdir, rel.replace("/", "__"))
    code, out, err = run([args.tool, path, saved, password], args.timeout)
    fields = out.strip().split("\t")
    row = {"file": rel, "status": "crash" if code < 0 or code > 2 else (fields[0] if fields else "?"),
           "reason": fields[4] if len(fields) > 4 else err.strip()[-200:], "ours_pages": fields[2] if len(fields) > 2 else "",
           "ours_size1": fields[3] if len(fields) > 3 else ""}
    qcode, qkinds = qpdf_kinds(path, password, args.timeout)
    row["qpdf_before"] = qcode
    if row["status"] != "loaded" or not os.path.exists(saved):
        return row
    acode, akinds = qpdf_kinds(saved, password, args.timeout)
    row["qpdf_after"] = acode
    new = sorted(akinds - qkinds)
    # A copy that qpdf cannot open at all is a new error whatever the kinds.
    if acode == 2 and qcode != 2 and not new:
        new = ["qpdf cannot read the copy"]
    row["new_kinds"] = " | ".join(new)[:400]
    before, after = pdfinfo(path, password, args.timeout), pdfinfo(saved, password, args.timeout)
    row["pages_before"] = before[0] if before else ""
    row["pages_after"] = after[0] if after else ""
    # A page the reader gives no size (0 x 0: it could not read the page)
    # has none to lose.
    row["sizes_changed"] = int(bool(before and after and any(
        b != a for b, a in zip(before[1], after[1]) if b != (0, 0))))
    fewer = bool(before and (not after or (after[0] or 0) < (before[0] or 0)))
    if fewer:
        # Pages count as lost when qpdf, reading both files, agrees: a count
        # that one reader takes from damaged data (a linearization
        # dictionary over a lost page tree) is no page.
        q1, q2 = qpdf_pages(path, password, args.timeout), qpdf_pages(saved, password, args.timeout)
        fewer = q1 is None or q2 is None or q2 < q1
    row["pages_lost"] = int(fewer)
    t1, t2 = page1_text(path, password, args.timeout), page1_text(saved, password, args.timeout)
    row["text_lost"] = int(t1 is not None and t1 != "" and t1 != t2)
    if not args.keep:
        os.remove(saved)
    return row


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("corpus")
    ap.add_argument("--tool", required=True)
    ap.add_argument("--out")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--sample", type=int, default=0, help="every Nth file only")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--keep", action="store_true", help="keep the saved copies")
    args = ap.parse_args()
    outdir = args.out or tempfile.mkdtemp(prefix="roundtrip-")
    os.makedirs(outdir, exist_ok=True)
    passwords = passwords_of(args.corpus)
    files = []
    for root, _, names in os.walk(args.corpus):
        for name in names:
            if name.lower().endswith(".pdf"):
                full = os.path.join(root, name)
                files.append((full, os.path.relpath(full, args.corpus)))
    files.sort()
    if args.sample > 1:
        files = files[:: args.sample]
    rows = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = []
        for full, rel in files:
            m = PASSWORD_RE.search(os.path.basename(rel))
            password = m.group(1) if m else passwords.get(rel, "")
            futures.append(pool.submit(check, full, rel, password, args, outdir))
        for f in futures:
            rows.append(f.result())
    keys = ["file", "status", "reason", "qpdf_before", "qpdf_after", "new_kinds", "pages_before", "pages_after",
            "ours_pages", "ours_size1", "pages_lost", "sizes_changed", "text_lost"]
    with open(os.path.join(outdir, "report.tsv"), "w", newline="") as f:
        w = csv.DictWriter(f, keys, delimiter="\t", extrasaction="ignore")
        w.writeheader()
        for r in rows:
            w.writerow(r)
    loaded = [r for r in rows if r["status"] == "loaded"]
    refused = [r for r in rows if r["status"] != "loaded"]
    new = [r for r in loaded if r.get("new_kinds")]
    print(f"files {len(rows)}  loaded {len(loaded)}  refused {len(refused)}")
    print(f"saved copies with new qpdf warnings/errors: {len(new)}")
    print(f"pages lost: {sum(r.get('pages_lost', 0) for r in loaded)}  sizes changed: "
          f"{sum(r.get('sizes_changed', 0) for r in loaded)}  page-1 text changed: {sum(r.get('text_lost', 0) for r in loaded)}")
    clean_refused = [r for r in refused if r.get("qpdf_before") == 0]
    print(f"refused although qpdf --check finds no error: {len([r for r in refused if r.get('qpdf_before') in (0, 3)])}"
          f" (clean: {len(clean_refused)})")
    for r in refused:
        print(f"  refused {r['file']}: {r['reason']} (qpdf exit {r.get('qpdf_before')})")
    for r in new:
        print(f"  new     {r['file']}: {r['new_kinds']}")
    for r in loaded:
        if r.get("pages_lost") or r.get("sizes_changed") or r.get("text_lost"):
            print(f"  changed {r['file']}: pages {r.get('pages_before')}->{r.get('pages_after')} "
                  f"sizes {r.get('sizes_changed')} text {r.get('text_lost')}")
    print(f"report: {os.path.join(outdir, 'report.tsv')}")
    return 1 if new or any(r.get("pages_lost") or r.get("text_lost") for r in loaded) else 0


if __name__ == "__main__":
    sys.exit(main())
