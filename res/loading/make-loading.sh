#!/bin/sh
# Remakes loading.gif: a ring of twelve dots whose bright head goes round once
# in 24 frames of 50 ms, looping. Needs awk, rsvg-convert (librsvg2-bin) and
# ImageMagick's convert.
#
# GIF knows only fully transparent pixels, so the frames are laid on the main
# window's background colour first and that colour is then made transparent:
# the soft edges blend with the window instead of showing a dark fringe.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
size=48
frames=24
delay_cs=5
background='#eaeaea'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

i=0
while [ "$i" -lt "$frames" ]; do
    name=$(printf 'frame-%02d' "$i")
    awk -v frame="$i" -v frames="$frames" -v size="$size" 'BEGIN {
        pi = atan2(0, -1); dots = 12; ring = 17; c = size / 2
        head = 360 * frame / frames
        printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", size, size, size, size
        for (k = 0; k < dots; k++) {
            a = 360 * k / dots
            behind = head - a; while (behind < 0) behind += 360; while (behind >= 360) behind -= 360
            t = 1 - behind / 360; t = t * t
            x = c + ring * sin(a * pi / 180); y = c - ring * cos(a * pi / 180)
            printf "  <circle cx=\"%.3f\" cy=\"%.3f\" r=\"%.3f\" fill=\"#2f6aa3\" fill-opacity=\"%.3f\"/>\n", x, y, 2.2 + 1.6 * t, 0.15 + 0.85 * t
        }
        print "</svg>"
    }' > "$work/$name.svg"
    rsvg-convert -w "$size" -h "$size" -o "$work/$name.png" "$work/$name.svg"
    i=$((i + 1))
done

convert -dispose Background -delay "$delay_cs" -loop 0 "$work"/frame-*.png \
    -background "$background" -alpha remove -transparent "$background" \
    "gif:$here/loading.gif.tmp"
mv "$here/loading.gif.tmp" "$here/loading.gif"
