#!/usr/bin/env bash
# Makes the three default alert sounds beside this script: short sine notes with soft edges,
# quiet (peaks about -14 dBFS), mono MP3. Running it again gives the same sounds.
#   error.mp3     three notes falling
#   warning.mp3   two soft notes of one pitch
#   recovery.mp3  three notes rising
# Needs sox and lame (scripts/setup-deps installs them).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rate=44100
gain=-14

# note <file> <frequency Hz> <seconds>: one sine note that swells in and dies away without a click.
note() {
    sox -D -n -r "$rate" -c 1 -b 16 "$1" synth "$3" sine "$2" fade q 0.015 "$3" 0.06 gain "$gain"
}

# pause <file> <seconds>
pause() {
    sox -D -n -r "$rate" -c 1 -b 16 "$1" trim 0 "$2"
}

# encode <name> <wav parts...>: joins the parts and writes <name>.mp3 (no ID3 tag, no encoder tag,
# so the bytes depend on the notes alone).
encode() {
    local name="$1"
    shift
    sox -D "$@" "$work/$name.wav"
    lame --quiet --noreplaygain -t -m m -b 64 "$work/$name.wav" "$here/$name.mp3"
}

note "$work/e1.wav" 659.26 0.16
note "$work/e2.wav" 523.25 0.16
note "$work/e3.wav" 440.00 0.30
encode error "$work/e1.wav" "$work/e2.wav" "$work/e3.wav"

note "$work/w1.wav" 587.33 0.14
pause "$work/gap.wav" 0.09
encode warning "$work/w1.wav" "$work/gap.wav" "$work/w1.wav"

note "$work/r1.wav" 523.25 0.14
note "$work/r2.wav" 659.26 0.14
note "$work/r3.wav" 783.99 0.30
encode recovery "$work/r1.wav" "$work/r2.wav" "$work/r3.wav"
