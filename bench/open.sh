#!/usr/bin/env bash
# Builds the engine in Release and opens two files of about 64 MB with
# open_bench beside pdfinfo and mutool:
#   - images.pdf: 64 pages, each with a picture of 1 MB of incompressible
#     samples (few objects, most of the file is stream data);
#   - merged.pdf: corpus files merged by qpdf, each copy under a name of
#     its own so that all its objects are copied, until it passes 64 MB
#     (thousands of objects, a long cross-reference table);
#   - long-table.pdf: one page and a classic table of 75,759 entries
#     (bench/make_documents.py).
# Extra arguments go to open_bench (--runs 5, more documents). The corpus is
# $PDF_CORPUS or ../shared/corpus beside the source tree. Compare figures
# from the same run: the machine may be shared.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
corpus=${PDF_CORPUS:-$(cd .. && pwd)/shared/corpus}
build=${BUILD_DIR:-build/rel}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVAN_BENCH=ON >/dev/null
cmake --build "$build" --target open_bench -j "${JOBS:-3}" >/dev/null

scratch=${OPEN_BENCH_DIR:-$(mktemp -d)}
[[ -n ${OPEN_BENCH_DIR:-} ]] || trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"

if [[ ! -f $scratch/images.pdf ]]; then
  python3 - "$scratch/images.pdf" <<'PY'
import os, sys
side = 591  # 591 x 591 x 3 bytes: just over 1 MB per picture
objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
kids = []
for i in range(64):
    page, content, image = 3 + 3 * i, 4 + 3 * i, 5 + 3 * i
    kids.append(b"%d 0 R" % page)
    objects[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im %d 0 R >> >>"
                     b" /Contents %d 0 R >>" % (image, content))
    draw = b"q 512 0 0 512 50 140 cm /Im Do Q"
    objects[content] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(draw), draw)
    samples = os.urandom(side * side * 3)
    objects[image] = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB"
                      b" /BitsPerComponent 8 /Length %d >>\nstream\n" % (side, side, len(samples)) + samples + b"\nendstream")
objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(kids)
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for n in sorted(objects):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
xref = len(out)
size = max(objects) + 1
out += b"xref\n0 %d\n0000000000 65535 f \n" % size
for n in range(1, size):
    out += b"%010d 00000 n \n" % offsets[n]
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
open(sys.argv[1], "wb").write(out)
PY
fi

if [[ ! -f $scratch/merged.pdf ]]; then
  # Copies under names of their own, so that qpdf copies every object anew.
  args=()
  n=0
  total=0
  # qpdf writes about two thirds of what it reads.
  while ((total < 96 * 1024 * 1024)); do
    added=0
    for f in $(find "$corpus/py-pdf" "$corpus/pdfjs" "$corpus/pdfium" -name '*.pdf' -size +300k | sort); do
      timeout 20 qpdf --check "$f" >/dev/null 2>&1 || continue
      n=$((n + 1))
      cp "$f" "$scratch/part$n.pdf"
      args+=("$scratch/part$n.pdf" 1-z)
      total=$((total + $(stat -c %s "$f")))
      added=1
      ((total < 96 * 1024 * 1024)) || break
    done
    ((added)) || break
  done
  qpdf --empty --pages "${args[@]}" -- "$scratch/merged.pdf" || [[ $? == 3 ]]
  rm -f "$scratch"/part*.pdf
fi

if [[ ! -f $scratch/long-table.pdf ]]; then
  python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import make_documents; make_documents.long_table(sys.argv[2])' \
    bench "$scratch/long-table.pdf"
fi

"$build/bench/open_bench" "$@" "$scratch/images.pdf" "$scratch/merged.pdf" "$scratch/long-table.pdf"
