#!/usr/bin/env bash
# Start-up time, memory and idle CPU of Tolvane beside two baselines of Qt alone, measured in the
# same run on a screen of its own (Xvfb) with a tray host (trayer):
#   bare_tray    a tray icon and an empty tree: no text and no picture drawn
#   bare_window  bare_tray --window: the tray icon and the status window's parts (tool bar words,
#                menus and pictures from the program's own SVG files, empty tree, status bar), what
#                Tolvane shows before its first poll
#
#   bench/client/run-startup.sh [--build DIR] [--runs N] [--large TARGETSxLOCATIONS] [--idle SECONDS]
#
# DIR (default build/release) must hold the targets Tolvane, fetch, quenwick-media, bare_tray,
# demo-service and demo-settings. Each run starts each program once, alternating, and reports per program:
#   tray_ms      launch to the tray icon embedded by the tray host
#   rss_MB, pss_MB, uss_MB, anon_MB
#                resident, proportional, private and anonymous memory 0.8 s after the tray icon,
#                before the first poll (Tolvane polls a second after its window shows; a run where
#                the poll came first is marked *)
#   poll_MB      resident memory a second after the first poll has ended (Tolvane only)
#   poll_ms      CPU time of that first poll, download (the fetch helper's) included (Tolvane only)
#   idle_ms      CPU time used over the next --idle seconds (default 10) of doing nothing, after
#                the first poll's balloon has gone
# and the medians at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/release
runs=5
large=10000x10
idle=10
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    --large) large=${2:?}; shift 2 ;;
    --idle) idle=${2:?}; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N] [--large TxL] [--idle SECONDS]" >&2; exit 2 ;;
    esac
done
for tool in Xvfb trayer xwininfo curl; do
    command -v "$tool" >/dev/null || { echo "run-startup: $tool is needed" >&2; exit 1; }
done
tolvane_bin=$build/client/Tolvane
fetch_bin=$build/fetch/fetch
media_module=$build/client/quenwick-media.so
bare_bin=$build/bench/client/bare_tray
service_bin=$build/tools/demo-service/demo-service
settings_bin=$build/tools/demo-settings/demo-settings
for f in "$tolvane_bin" "$fetch_bin" "$media_module" "$bare_bin" "$service_bin" "$settings_bin"; do
    [ -x "$f" ] || { echo "run-startup: $f is missing; build Tolvane fetch quenwick-media bare_tray demo-service demo-settings" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quenwick-startup.XXXXXX")
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The program folder as an installation lays it out.
folder=$work/Quenwick
mkdir -p "$folder"
cp "$tolvane_bin" "$fetch_bin" "$media_module" "$folder/"
cp -r res "$folder/res"

"$service_bin" --port 0 --large "$large" >"$work/service.out" 2>"$work/service.log" &
pids+=($!)
base=""
for _ in $(seq 100); do
    base=$(sed -n 's/^listening on \(http:[^ ]*\).*/\1/p' "$work/service.out" | head -n 1)
    [ -n "$base" ] && break
    sleep 0.1
done
[ -n "$base" ] || { echo "run-startup: the demo service did not start" >&2; exit 1; }
"$settings_bin" "$folder/settings.ini" "$base" demo demo-key
cp "$folder/settings.ini" "$work/settings.ini"

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
n=90
while [ -e "/tmp/.X11-unix/X$n" ] && [ $n -lt 130 ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 --transparent false \
    >"$work/trayer.log" 2>&1 &
pids+=($!)
sleep 1
export QT_QPA_PLATFORM=xcb

# An icon the tray host has embedded is a grandchild of its panel: the only windows this deep.
tray_icon_shown() { xwininfo -root -tree | grep -qE '^ {11}0x'; }
now_ns() { date +%s%N; }
rss_mb() { awk '/^VmRSS:/ { printf "%.2f", $2 / 1024 }' "/proc/$1/status"; }
# "rss pss uss anon" in MB from the kernel's sums over every mapping.
memory_mb() {
    awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } /^Private_(Clean|Dirty):/ { u += $2 } /^Anonymous:/ { a = $2 }
         END { printf "%.2f %.2f %.2f %.2f", r / 1024, p / 1024, u / 1024, a / 1024 }' "/proc/$1/smaps_rollup"
}
# Its own and its ended children's: a download runs in the fetch helper.
cpu_ticks() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat"; }
ticks_per_s=$(getconf CLK_TCK)
ticks_ms() { echo $(($1 * 1000 / ticks_per_s)); }
polls_served() { curl -fs "$base/_control/log" | grep -c textserver.php || true; }
# Waits until the process has used no CPU for 300 ms.
wait_quiet() {
    local before after
    after=$(cpu_ticks "$1")
    while :; do
        before=$after
        sleep 0.3
        after=$(cpu_ticks "$1")
        [ "$after" = "$before" ] && return
    done
}

# One start of a program; sets result to "tray_ms rss pss uss anon poll_rss poll_cpu idle_cpu". Runs
# in this shell, not a subshell, so the clean-up knows the program's id.
measure() {
    local name=$1 pid t0 t1 idle_mem poll_rss="-" poll_cpu="-" c0 c1 mark=""
    while tray_icon_shown; do sleep 0.05; done # the previous program's icon is gone
    curl -fs -X DELETE "$base/_control/log" >/dev/null
    cp "$work/settings.ini" "$folder/settings.ini"
    t0=$(now_ns)
    case $name in
    Tolvane) "$folder/Tolvane" >"$work/tolvane.log" 2>&1 & ;;
    bare_window) "$bare_bin" --window >"$work/bare.log" 2>&1 & ;;
    *) "$bare_bin" >"$work/bare.log" 2>&1 & ;;
    esac
    pid=$!
    pids+=("$pid")
    until tray_icon_shown; do
        kill -0 "$pid" 2>/dev/null || { echo "run-startup: $name ended early" >&2; exit 1; }
    done
    t1=$(now_ns)
    sleep 0.8
    idle_mem=$(memory_mb "$pid")
    if [ "$name" = Tolvane ]; then
        [ "$(polls_served)" -gt 0 ] && mark="*"
        c0=$(cpu_ticks "$pid")
        until [ "$(polls_served)" -gt 0 ]; do sleep 0.05; done
        wait_quiet "$pid"
        c1=$(cpu_ticks "$pid")
        poll_cpu=$(ticks_ms $((c1 - c0)))
        sleep 1
        poll_rss=$(rss_mb "$pid")
        # The first poll's balloon shows for two seconds and then fades: idling starts after it.
        sleep 3
    fi
    c0=$(cpu_ticks "$pid")
    sleep "$idle"
    c1=$(cpu_ticks "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    # shellcheck disable=SC2086
    set -- $idle_mem
    result="$(((t1 - t0) / 1000000)) $1$mark $2 $3 $4 $poll_rss $poll_cpu $(ticks_ms $((c1 - c0)))"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

columns="%-11s %4s %8s %8s %8s %8s %8s %8s %8s %8s\n"
# shellcheck disable=SC2059
printf "$columns" program run tray_ms rss_MB pss_MB uss_MB anon_MB poll_MB poll_ms idle_ms
: >"$work/results"
for run in $(seq "$runs"); do
    for name in bare_tray bare_window Tolvane; do
        measure "$name"
        echo "$name $result" >>"$work/results"
        # shellcheck disable=SC2086,SC2059
        printf "$columns" "$name" "$run" $result
    done
done
echo "medians over $runs runs (answer $large; * = the first poll came before the idle sample):"
for name in bare_tray bare_window Tolvane; do
    row=()
    for col in 2 3 4 5 6 7 8 9; do
        row+=("$(awk -v p="$name" -v c="$col" '$1 == p && $c != "-" { gsub(/\*/, "", $c); print $c }' "$work/results" | median)")
    done
    # shellcheck disable=SC2059
    printf "$columns" "$name" "" "${row[@]}"
done
