#!/bin/bash
# The optimiser against gifsicle -O3, three rounds each, ours and gifsicle's one after the other:
# bytes and CPU seconds (user + system) of --optimize-gif at each level, of gifsicle -O3, and of
# converting on one worker with and without --optimize.
#   bench/optimise-vs-gifsicle.sh build/cli/leafloom-cli build/bench/generate_book [BOOK...]
# The books of bench/README.md, without BOOK arguments: samples/classics.txt, and from
# generate_book (bench/GeneratedBook.h) the 100 kB book converted with --smooth -W 240 -H 320
# (smooth.txt), the 1.5 MB book (big.txt), 606 pages of classical poems (poems.txt) and 1.4 MB of
# quotations with Latin words and numbers between them (mixed.txt); all but smooth.txt at the
# defaults. BOOK arguments name other books, converted at the defaults.
set -euo pipefail
cli=$(realpath "$1")
generate=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
books=("$@")
if [[ ${#books[@]} -eq 0 ]]; then
  "$generate" plain 100000 >"$work/smooth.txt"
  "$generate" plain 1500000 >"$work/big.txt"
  "$generate" poems 47900 >"$work/poems.txt"
  "$generate" mixed 1400000 >"$work/mixed.txt"
  books=("$(dirname "$0")/../samples/classics.txt" "$work/smooth.txt" "$work/big.txt"
    "$work/poems.txt" "$work/mixed.txt")
fi
cpu() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.2f", $1 + $2}'; }
for book in "${books[@]}"; do
  name=$(basename "$book" .txt)
  [[ -e "$work/$name.txt" ]] || cp "$book" "$work/$name.txt"
  args=()
  [[ $name == smooth ]] && args=(--smooth -W 240 -H 320)
  gif="$work/$name.txt.gif"
  "$cli" -q "${args[@]}" "$work/$name.txt" >/dev/null
  cp "$gif" "$work/plain.gif"
  echo "$name as written: bytes $(stat -c %s "$work/plain.gif")"
  for level in crop full max; do
    line="$name --optimize-gif=$level:"
    for round in 1 2 3; do
      cp "$work/plain.gif" "$work/o.gif"
      line+=" $(cpu "$cli" --optimize-gif=$level "$work/o.gif")"
    done
    echo "$line bytes $(stat -c %s "$work/o.gif")"
  done
  line="$name gifsicle -O3:"
  for round in 1 2 3; do line+=" $(cpu gifsicle -O3 "$work/plain.gif" -o "$work/g.gif")"; done
  echo "$line bytes $(stat -c %s "$work/g.gif")"
  for option in "" --optimize=crop --optimize --optimize=max; do
    line="$name converting -j 1 $option:"
    for round in 1 2 3; do
      rm -f "$gif"
      line+=" $(cpu "$cli" -q -j 1 "${args[@]}" $option "$work/$name.txt")"
    done
    echo "$line bytes $(stat -c %s "$gif")"
  done
done
