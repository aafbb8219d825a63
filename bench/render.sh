#!/usr/bin/env bash
# Builds the engine in Release and renders a fixed list of documents with
# render_bench, directly and through the engine interface, beside pdftoppm
# and mutool draw (all at 150 dpi, one thread):
#   - the Nettle manual (a pdfTeX text manual with Type 1 fonts, from the
#     nettle-dev package), every page;
#   - the made-up documents of make_documents.py: a 300-page manual of
#     vector diagrams, 12 pages of maps drawn with long thin strokes, a page
#     with a large ICC-profiled photograph, a page of transparency, a page
#     of 100,000 small fills under one clip of many segments, pages of
#     180,000 tiny fills under a curved clip intersected with a triangle,
#     pages of a bitmap Type 3 font, 40 pages of a manual set in four
#     bitmap Type 3 fonts of 600-dpi glyphs (as TeX's pk fonts are written),
#     3 pages of small pictures drawn larger than their samples, a form of dashed strokes with square caps (the
#     kind that was slowest at 300 dpi), 16 slides sharing one large logo
#     with a soft mask, 25 slides sharing a photograph and a logo, a
#     12-page calendar of JPEG photos that carry an Adobe RGB profile of
#     their own, 4 pages of a scan, each one page-sized JBIG2
#     generic region, 6 pages of a fax scan at 300 dpi, each one page-sized
#     CCITT Group 4 image mask, 4 pages of CMYK JPEG photos that carry a
#     CMYK profile of their own, 2 pages of tiling patterns whose cell is the page,
#     each filling a small box, a map page of a 19 MB content holding
#     200 inline images, 30 pages of a thesis in Japanese in an embedded
#     CID-keyed CFF font of some 4,000 glyphs, 120 pages of a text manual
#     set in five embedded Type 1 programs, a type specimen of 57 pages
#     with 105 embedded Type 1 programs, a two-page table in Arial
#     without a program and an embedded DejaVu Sans, a page of Japanese in
#     a CID font without a program, and a page of 60 characters of the
#     whole embedded IPA Gothic (6 MB), and 29 pages of a font table showing
#     every glyph of six whole embedded TrueType fonts of DejaVu and
#     Liberation (15,186 glyphs), and 4 pages of business letters, each
#     letter its own subsets of twelve Type 1, CFF and TrueType fonts;
#   - a 14-page paper whose charts are tiling patterns, every page;
#   - the corpus pages with pictures, gradients and patterns that took us
#     longest;
# and first a blank page, whose cost (starting each program, loading a
# document) is taken from the others' in the last column.
# Extra arguments go to render_bench (--runs 3, --dpi 300, more documents).
# The corpus is $PDF_CORPUS or ../shared/corpus beside the source tree. The
# machine may be shared: figures from one run are noisy, so compare ratios
# from the same run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
corpus=${PDF_CORPUS:-$(cd .. && pwd)/shared/corpus}
build=${BUILD_DIR:-build/rel}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVAN_BENCH=ON >/dev/null
cmake --build "$build" --target render_bench corvan_gdiplus -j "${JOBS:-4}" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
docs=()
manual=/usr/share/doc/nettle-dev/nettle.pdf.gz
if [[ -f $manual ]]; then
  gzip -dc "$manual" >"$scratch/nettle.pdf"
  docs+=("$scratch/nettle.pdf")
else
  echo "render.sh: $manual is missing (install nettle-dev); the manual is left out" >&2
fi
# The system interpreter: fontTools comes from python3-fonttools.
/usr/bin/python3 bench/make_documents.py "$scratch"
for made in vector-manual maps icc-photo transparency patterns clipped-fills curve-clip-cells type3-bitmaps type3-manual enlarged-pictures \
  font-catalogue long-manual stencils dashed-form logo-deck slide-deck photo-calendar jbig2-scan fax-scan cmyk-photos page-cells page-cell-copies \
  inline-map cjk-thesis type1-manual type-specimen substitute-table cjk-substitute cjk-embedded truetype-table \
  business-letters; do
  if [[ -f $scratch/$made.pdf ]]; then docs+=("$scratch/$made.pdf"); fi
done
for page in \
  pdfjs/tracemonkey_freetext.pdf \
  pdfjs/images.pdf:1 \
  pdfjs/bug1721218_reduced.pdf:1 \
  pdfjs/issue269_2.pdf:1 \
  pdfium/testing__resources__bug_1646.pdf:1 \
  pdfium/testing__resources__pixel__bug_603518.pdf:1 \
  pdfium/testing__resources__bug_2034.pdf:1 \
  format-corpus/pdfCabinetOfHorrors__balloon_a1b_jp2k.pdf:1; do
  if [[ -f $corpus/${page%:*} ]]; then
    docs+=("$corpus/$page")
  else
    echo "render.sh: $corpus/${page%:*} is missing; set PDF_CORPUS" >&2
  fi
done
exec "$build/bench/render_bench" --empty "$scratch/empty-page.pdf" "$@" "${docs[@]}"
