#!/bin/sh
# The lead's work before the docking scan: 1AY7 unbound, default docking settings, warm cache.
#
#   bench/bench_dock_lead.sh        # QOV_BIN=<program>, BM5=<dir holding 1AY7/>, NTASK (cores),
#                                   # REPEATS (5), QOV_CACHE=<filled cache> optional, WHOLE=1
#
# With WHOLE=1 each run goes to its end and the table gives, in seconds since the start, the marks
# of the lead's serial steps between the stages: the count line before the window's matrices are
# checked ("count"), the scan's buffers set up ("rot0") and turned ("rot1"), the scan's end ("scan"),
# the best start orientation after the selection ("best"), the sub-sampling ("top"), the pick's
# buffers turned ("rot2"), the search's start ("srch") and end ("main"), the end of docking ("dock")
# and the program's last line ("end").  With LEAD_CPU=1 as well (needs perf) the lead alone is sampled
# (perf record --no-inherit, 4000 Hz) and a second line per run gives the lead's own CPU seconds in
# each step (from the previous mark, the first from the program's start, its first sample): what the
# lead spends of a core, apart from waiting.
#
# Each run is timestamped line by line (bench/stamp_lines.py) and reports, in seconds since the
# program started: the macro's first command, the end of the contouring of both molecules, the end
# of the volume sampling, the end of the skin integration, and the start of the scan (the end of
# the lead's preparation), each run stopped there; then the log's own "done in" figures of the three
# steps (contouring and sampling summed over both molecules). Without QOV_CACHE a private cache is
# filled by a first run (not timed) and removed at the end.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/bm5_dir.sh"
qov=${QOV_BIN:-$root/bin/qov}
[ -x "$qov" ] || { echo "bench_dock_lead.sh: no program at $qov (run ./setup.sh)"; exit 1; }
bm5=$(bm5_dir "$root")
[ -n "$bm5" ] || { echo "bench_dock_lead.sh: the benchmark set (1AY7) is not installed"; exit 0; }
ntask=${NTASK:-$(nproc)}
repeats=${REPEATS:-5}
dock_work "$root"
d=$bm5/1AY7
whole=${WHOLE:-0}
lead_cpu=${LEAD_CPU:-0}
run() {
    if [ "$whole" = 1 ] && [ "$lead_cpu" = 1 ]; then
        python3 "$root/bench/stamp_lines.py" --absolute perf record -q -k CLOCK_MONOTONIC --no-inherit -F 4000 \
            -o "$1.perf" "$qov" -noexec -nice 0 -ntask "$ntask" \
            "$d/1AY7_r_u.pdb" "$d/1AY7_l_u.pdb" "$d/1AY7_target.pdb" -e dock.mac > "$1"
        perf script -i "$1.perf" -F time 2>/dev/null | tr -d ' :' > "$1.samples"
    elif [ "$whole" = 1 ]; then
        python3 "$root/bench/stamp_lines.py" "$qov" -noexec -nice 0 -ntask "$ntask" \
            "$d/1AY7_r_u.pdb" "$d/1AY7_l_u.pdb" "$d/1AY7_target.pdb" -e dock.mac > "$1"
    else
        python3 "$root/bench/stamp_lines.py" --until "Starting docking scan" "$qov" -noexec -nice 0 -ntask "$ntask" \
            "$d/1AY7_r_u.pdb" "$d/1AY7_l_u.pdb" "$d/1AY7_target.pdb" -e dock.mac > "$1"
    fi
}
[ "$QOV_CACHE" = "$work/cache" ] && run fill.log
if [ "$lead_cpu" = 1 ] && ! perf stat -o /dev/null -e task-clock true 2>/dev/null; then
    echo "bench_dock_lead.sh: LEAD_CPU=1 needs perf and leave to sample (perf_event_paranoid)"
    exit 1
fi
if [ "$whole" = 1 ]; then
    echo "qov docking run, lead marks: $(nproc) cores, -ntask $ntask, load $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-4s' run
    for h in count rot0 rot1 scan best top rot2 srch main dock end; do printf ' %6s' "$h"; done
    echo
    for r in $(seq 1 "$repeats"); do
        run "run$r.log"
        awk -v r="$r" -v samples="run$r.log.samples" '
            function mark(k) { if (!(k in t)) t[k] = $1 + 0 }
            BEGIN { while ((getline x < samples) > 0) if (x != "") s[ns++] = x + 0 }
            /Total no. orientations to scan/ { mark("count") }
            /Initial rotational increments/ { mark("rot0") }
            /Coefficient rotations done/ { if ("rot1" in t) mark("rot2"); else mark("rot1") }
            /First pass done/ { mark("scan") }
            /Best start orientation/ { mark("best") }
            /after distance sub-sampling/ { mark("top") }
            /Starting docking search/ { mark("srch") }
            /Main pass done/ { mark("main") }
            /Docking done in a total/ { mark("dock") }
            /Qov stopping/ { mark("end") }
            END {
                base = ns > 0 ? s[0] : 0  # the first sample: the program start
                printf "%-4s", r
                n = split("count rot0 rot1 scan best top rot2 srch main dock end", k, " ")
                for (i = 1; i <= n; i++) printf " %6.3f", t[k[i]] - base
                printf "\n"
                if (ns == 0) exit
                # lead CPU from the previous mark (samples are in time order)
                printf "%-4s", "cpu"
                from = base; j = 0
                for (i = 1; i <= n; i++) {
                    c = 0
                    while (j < ns && s[j] <= t[k[i]]) { if (s[j] > from) c++; j++ }
                    printf " %6.3f", c / 4000.0
                    from = t[k[i]]
                }
                printf "\n"
            }' "run$r.log.samples" "run$r.log"
    done
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi
echo "qov lead preparation before the scan: $(nproc) cores, -ntask $ntask, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-4s %8s %8s %8s %8s %8s | %8s %8s %8s\n' run macro contour sample integr scan c.in s.in i.in
for r in $(seq 1 "$repeats"); do
    run "run$r.log"
    awk -v r="$r" '
        /Disc Cache enabled/ && !m { m = $1 + 0 }
        /Total contouring time/ { c = $1 + 0; ct += $(NF - 1) }
        /Volume sampling done in/ { s = $1 + 0; st += $(NF - 1) }
        /Skin integration to N = .* done in/ { i = $1 + 0; it = $(NF - 1) }
        /Starting docking scan/ && !k { k = $1 + 0 }
        END { printf "%-4s %8.3f %8.3f %8.3f %8.3f %8.3f | %8.2f %8.2f %8.2f\n", r, m, c, s, i, k, ct, st, it }
    ' "run$r.log"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
