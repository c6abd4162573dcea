#!/usr/bin/env bash
# Makes docs/line-breaking-default.png and docs/line-breaking-chinese.png, the page the README
# shows before and after --line-breaking chinese: the first page of a four-line text at the
# default 144 x 176, drawn twice its size. Needs a built leafloom-cli (path as the first
# argument, default build/cli/leafloom-cli) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/cli/leafloom-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%s\r\n' "春眠不觉晓，处处闻啼鸟。" "他把诗念完了又念一遍，众人都笑了。" \
  "先生对大家说了一句“明天再来。”" "第二天大家又来了。" > "$work/page.txt"

for rule in default chinese; do
  "$cli" -q --line-breaking "$rule" "$work/page.txt"
  convert "$work/page.txt.gif[0]" -scale 200% -bordercolor gray -border 1 \
    "docs/line-breaking-$rule.png"
done
