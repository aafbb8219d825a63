#!/bin/sh
# Every file of the shared corpus through render_corpus_check, in a few
# parallel shards; prints the match share on pages where pdftoppm and mutool
# agree and lists the mismatches by kind.
#   bench/render_corpus_check.sh BUILD_DIR OUT_DIR [JOBS]
set -eu
build=$1
out=$2
jobs=${3:-4}
check=${CHECK:-$build/bench/render_corpus_check}
corpus=${PDF_CORPUS:-$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus}
mkdir -p "$out/dump"
find "$corpus" -name '*.pdf' -type f -size -20M | sort > "$out/files"
split -n "r/$jobs" "$out/files" "$out/shard."
# One run per file; a run that crashes or overruns is listed as such (and
# does not end its shard).
for shard in "$out"/shard.*; do
  while IFS= read -r file; do
    timeout 120 "$check" --dump "$out/dump" "$file" 2>/dev/null ||
      printf '%s\t0\tcrashed\t-\t-\t-\t-\n' "$file"
  done < "$shard" > "$shard.tsv" &
done
wait
cat "$out"/shard.*.tsv > "$out/pages.tsv"
rm -f "$out"/shard.*
awk -F '\t' '
  $3 == "match" { m++ } $3 == "mismatch" { x++; kind[$7]++ } $3 == "crashed" { c++ }
  END { a = m + x; printf "peer-agreed pages %d, match %d (%.1f%%); runs crashed %d\n", a, m, a ? 100 * m / a : 0, c;
        for (k in kind) printf "  mismatch %-8s %d\n", k, kind[k] }' "$out/pages.tsv"
grep -P '\t(mismatch|crashed)\t' "$out/pages.tsv" | sort -t "$(printf '\t')" -k7,7 -k4,4nr || true
