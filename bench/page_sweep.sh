#!/bin/sh
# Page 1 of every corpus file (under 20 MB) rendered by ours, pdftoppm and
# mutool draw, one process per file and renderer with a time limit; prints a
# table sorted by our time over mutool's, then the pages where we are slow
# (over 2 s) while mutool is fast (under 0.1 s), and the pages where our peak
# memory is more than twice mutool's.
#   bench/page_sweep.sh BUILD_DIR OUT_DIR [JOBS] [DPI]
# Times are processor seconds (user + system); memory is peak resident KiB.
# A run that fails or overruns shows "-" (such pages sort last). Not part of
# the tests.
set -eu
build=$1
out=$2
jobs=${3:-4}
dpi=${4:-150}
limit=${LIMIT:-60}
bench=$build/bench/render_bench
corpus=${PDF_CORPUS:-$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus}
mkdir -p "$out"
find "$corpus" -name '*.pdf' -type f -size -20M | sort > "$out/files"
split -n "r/$jobs" "$out/files" "$out/shard."

# measure TAG COMMAND...: "seconds<TAB>KiB" of one run, or "-<TAB>-".
measure() {
  tag=$1
  shift
  if timeout "$limit" /usr/bin/time -f '%U %S %M' -o "$tag.time" "$@" >/dev/null 2>&1; then
    awk '{ printf "%.2f\t%d", $1 + $2, $3 }' "$tag.time"
  else
    printf -- '-\t-'
  fi
}

for shard in "$out"/shard.*; do
  (
    scratch=$shard.d
    mkdir -p "$scratch"
    while IFS= read -r file; do
      ours=$(measure "$scratch/o" "$bench" --render "$file" 1 1 "$dpi")
      ppm=$(measure "$scratch/p" pdftoppm -q -r "$dpi" -f 1 -l 1 "$file" "$scratch/page")
      rm -f "$scratch"/page*
      mu=$(measure "$scratch/m" mutool draw -q -r "$dpi" -F ppm -o /dev/null "$file" 1)
      rel=${file#"$corpus"/}
      printf '%s\t%s\t%s\t%s\n' "$rel" "$ours" "$ppm" "$mu" |
        awk -F '\t' -v OFS='\t' '{ print $1, $2, $4, $6, $3, $7 }'
    done < "$shard" > "$shard.tsv"
    rm -rf "$scratch"
  ) &
done
wait
{
  printf 'file\tours_s\tpdftoppm_s\tmutool_s\tours_KiB\tmutool_KiB\tours/mutool\n'
  cat "$out"/shard.*.tsv |
    awk -F '\t' -v OFS='\t' '{ print $0, ($2 != "-" && $4 != "-") ? sprintf("%.1f", ($2 + 0.005) / ($4 + 0.005)) : "-" }' |
    sort -t "$(printf '\t')" -k7,7gr
} > "$out/sweep.tsv"
rm -f "$out"/shard.*
cat "$out/sweep.tsv"
echo
echo "ours over 2 s, mutool under 0.1 s:"
awk -F '\t' 'NR > 1 && $2 != "-" && $4 != "-" && $2 > 2 && $4 < 0.1' "$out/sweep.tsv"
echo
echo "our peak memory over twice mutool's:"
awk -F '\t' 'NR > 1 && $5 != "-" && $6 != "-" && $5 > 2 * $6' "$out/sweep.tsv"
