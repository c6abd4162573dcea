#!/bin/bash
# The optimiser against gifsicle -O3, three rounds each, ours and gifsicle's one after the other:
# bytes and CPU seconds (user + system) of --optimize-gif at each level, of gifsicle -O3, and of
# converting on one worker with and without --optimize.
#   bench/optimise-vs-gifsicle.sh build/cli/leafloom-cli SAMPLE.txt SMOOTH.txt BIG.txt
# SMOOTH.txt is converted with --smooth -W 240 -H 320, the others at the defaults. The books of
# bench/README.md: samples/classics.txt and the generated books of bench/GeneratedBook.h
# (GenerateBook(100000) and GenerateBook(1500000)).
set -euo pipefail
cli=$(realpath "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpu() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.2f", $1 + $2}'; }
for book in "$@"; do
  name=$(basename "$book" .txt)
  cp "$book" "$work/$name.txt"
  args=()
  [[ $book == "$2" ]] && args=(--smooth -W 240 -H 320)
  gif="$work/$name.txt.gif"
  "$cli" -q "${args[@]}" "$work/$name.txt" >/dev/null
  cp "$gif" "$work/plain.gif"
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
