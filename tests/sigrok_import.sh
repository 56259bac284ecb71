#!/bin/sh
# The README's recipe for opening a recording in sigrok, run as written on a recording with
# overloads, readings without a value and a pause: sigrok-cli takes every row, with the overload
# as a logic channel.
# Usage: sigrok_import.sh README.md RECORDING.csv
set -eu
readme=$1
recording=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first sh block after the recipe's heading, as the README shows it.
sed -n '/^### Opening a recording in PulseView or sigrok-cli/,$p' "$readme" |
  sed -n '/^```sh$/,/^```$/p' | sed '1d;/^```$/,$d' >"$work/recipe.sh"
test -s "$work/recipe.sh" || { echo "no recipe found in $readme"; exit 1; }

cp "$recording" "$work/recording.csv"
(cd "$work" && sh -e recipe.sh) 2>"$work/stderr" || { cat "$work/stderr"; exit 1; }
if [ -s "$work/stderr" ]; then cat "$work/stderr"; exit 1; fi

# Every row of the recording is a sample, the empty amperes as nan.
rows=$(($(wc -l <"$recording") - 1))
# (sigrok-cli 0.7.2 ends its analog output with a glib assertion and status 1: the samples are
# what is looked at.)
sigrok-cli -i "$work/recording.sr" -O analog >"$work/analog" 2>/dev/null || true
samples=$(grep -c '^amperes: ' "$work/analog")
holes=$(grep -c '^amperes: nan' "$work/analog")
empty=$(awk -F, 'NR > 1 && $3 == ""' "$recording" | wc -l)
echo "rows $rows, samples $samples, holes $holes (empty amperes $empty)"
[ "$samples" -eq "$rows" ] && [ "$holes" -eq "$empty" ] && [ "$holes" -gt 0 ] || exit 1
# The overloads as the logic channel: high on each overload row, in order.
expected=$(awk -F, 'NR > 1 { printf "%s", substr($7, 1, 1) }' "$recording")
got=$( (sigrok-cli -i "$work/recording.sr" -O bits 2>/dev/null || true) |
  sed -n 's/^overload://p' | tr -d ' \n' | cut -c1-"$rows")
echo "overload expected $expected, got $got"
[ "$got" = "$expected" ]
