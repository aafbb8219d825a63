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
for shard in "$out"/shard.*; do
  (xargs -d "\n" -n 1 timeout 120 "$check" --dump "$out/dump" < "$shard" > "$shard.tsv" 2>/dev/null || true) &
done
wait
cat "$out"/shard.*.tsv > "$out/pages.tsv"
rm -f "$out"/shard.*
awk -F '\t' '
  $3 == "match" { m++ } $3 == "mismatch" { x++; kind[$7]++ }
  END { a = m + x; printf "peer-agreed pages %d, match %d (%.1f%%)\n", a, m, a ? 100 * m / a : 0;
        for (k in kind) printf "  mismatch %-8s %d\n", k, kind[k] }' "$out/pages.tsv"
grep -P '\tmismatch\t' "$out/pages.tsv" | sort -t "$(printf '\t')" -k7,7 -k4,4nr || true
