#!/usr/bin/env bash
# Runs README's recipe for converting a library on many machines, with this machine as the only
# one (-S :), on a small tree, and requires the very files that one `leafloom-cli -r` run writes
# in a copy of the same tree.
#   tests/cli/parallel-recipe.sh LEAFLOOM_CLI README.md
set -euo pipefail
cli=$(realpath "$1")
readme=$2
sample=$(dirname "$(realpath "$readme")")/samples/classics.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The block after the marker, without its fences; this machine only, and our tree.
recipe=$(awk '/<!-- tests\/cli\/parallel-recipe.sh/ {found = 1; next}
              found && /^```sh/ {inside = 1; next}
              inside && /^```/ {exit}
              inside {print}' "$readme")
[[ $recipe == *parallel* ]] || { echo "no recipe found in $readme"; exit 1; }
recipe=$(sed -e 's/ -S [^ ]* / -S : /' -e "s|~/books|$work/many|" <<<"$recipe")

# Books in folders, in upper case and with a space, a link to a book (a book), a link to a
# folder (not searched) and a file that is no book.
tree=$work/tree
mkdir -p "$tree/a/b" "$tree/c"
cp "$sample" "$tree/a/one.txt"
head -c 3000 "$sample" >"$tree/a/b/two words.TXT"
head -c 2000 "$sample" >"$tree/c/three.txt"
echo "not a book" >"$tree/c/notes.md"
ln -s a/one.txt "$tree/link.txt"
ln -s a "$tree/folder-link"
cp -a "$tree" "$work/one"
cp -a "$tree" "$work/many"

"$cli" -q -r "$work/one" >/dev/null
# parallel keeps its state below the home folder: this run's own.
mkdir "$work/home"
(cd "$work" && HOME="$work/home" PATH="$(dirname "$cli"):$PATH" bash -euo pipefail -c "$recipe") \
  >"$work/out" 2>"$work/err" || { cat "$work/out" "$work/err"; exit 1; }

gifs=$(cd "$work/one" && find . -name '*.gif' | sort)
expected=$'./a/b/two words.TXT.gif\n./a/one.txt.gif\n./c/three.txt.gif\n./link.txt.gif'
[[ $gifs == "$expected" ]] || { printf 'leafloom-cli -r wrote:\n%s\n' "$gifs"; exit 1; }
if ! diff -r --no-dereference "$work/one" "$work/many"; then
  echo "the recipe's files differ from leafloom-cli -r's"
  exit 1
fi
echo "recipe: the same $(wc -l <<<"$gifs") GIF files as leafloom-cli -r"
