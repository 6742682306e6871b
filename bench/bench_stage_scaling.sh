#!/bin/sh
# The scan and the search of a default docking on one subtask and on many: 1AY7 unbound, warm cache,
# against the machine's own scaling measured in the same turns.
#
#   bench/bench_stage_scaling.sh    # QOV_BIN=<program>, BM5=<dir holding 1AY7/>, NTASKS ("1 8"),
#                                   # REPEATS (3), QOV_CACHE=<filled cache> optional
#
# Each run is timestamped line by line (bench/stamp_lines.py); a row gives the scan ("Starting docking
# scan" to "First pass done") and the search ("Starting docking search" to "Main pass done") in
# seconds, the whole run's wall time, CPU (user + system, all subtasks) and minor page faults (the
# kernel's count, in which a page mapped ahead by madvise counts as a fault too; `perf stat -e
# page-faults` counts only the faults taken), and the largest resident set of one process
# (/usr/bin/time).  bench/subtask_cpu.py gives each subtask's CPU and faults per stage.  The subtask
# counts take turns, and each turn ends with one turn of bench_core_scaling at the largest count (a
# register-resident and a streaming multiply-add loop, alone and on that many processes at once):
# a host whose cores slow down when all are busy caps any program's speed-up, and the loops show by
# how much.  The last rows are the medians per subtask count, the ratios of the one-subtask medians
# to those of the largest count, the loops' median speed-ups, and the serial scan timed on each
# processor in turn (bench_docking_stages serial 2 each): a host whose processors differ in speed caps a
# spread stage at the sum of their rates.  Without QOV_CACHE a private cache
# is filled by a first run (not timed) and removed at the end.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/bm5_dir.sh"
qov=${QOV_BIN:-$root/bin/qov}
[ -x "$qov" ] || { echo "bench_stage_scaling.sh: no program at $qov (run ./setup.sh)"; exit 1; }
[ -x /usr/bin/time ] || { echo "bench_stage_scaling.sh: /usr/bin/time is not installed"; exit 1; }
bm5=$(bm5_dir "$root")
[ -n "$bm5" ] || { echo "bench_stage_scaling.sh: the benchmark set (1AY7) is not installed"; exit 0; }
ntasks=${NTASKS:-"1 $(nproc)"}
repeats=${REPEATS:-3}
dock_work "$root"
d=$bm5/1AY7
run() {  # $1 subtasks, $2 log
    python3 "$root/bench/stamp_lines.py" /usr/bin/time -f "RUSAGE %e %U %S %R %M" "$qov" -noexec -nice 0 \
        -ntask "$1" "$d/1AY7_r_u.pdb" "$d/1AY7_l_u.pdb" "$d/1AY7_target.pdb" -e dock.mac > "$2" 2>&1
}
[ "$QOV_CACHE" = "$work/cache" ] && run "$(nproc)" fill.log
echo "qov scan and search: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
cores=$root/build/bench/bench_core_scaling
largest=$(echo $ntasks | tr ' ' '\n' | sort -n | tail -1)
printf '%-6s %-3s %7s %7s %7s %7s %9s %7s\n' ntask run scan search wall cpu faults rss_MB
for r in $(seq 1 "$repeats"); do
    for n in $ntasks; do
        run "$n" "run$n.$r.log"
        awk -v n="$n" -v r="$r" '
            /Starting docking scan/ { s0 = $1 }  /First pass done/ { s1 = $1 }
            /Starting docking search/ { m0 = $1 } /Main pass done/ { m1 = $1 }
            $2 == "RUSAGE" { wall = $3; cpu = $4 + $5; faults = $6; rss = $7 / 1024 }
            END { printf "%-6s %-3s %7.3f %7.3f %7.2f %7.2f %9d %7.1f\n", n, r, s1 - s0, m1 - m0, wall, cpu, faults, rss }
        ' "run$n.$r.log" | tee -a rows
    done
    if [ -x "$cores" ]; then
        "$cores" "$largest" 1 | awk -v r="$r" '/speed-up/ { sub(/x$/, "", $NF); print ($1 == "multiply-add" ? "registers" : "streaming"), r, $NF }' |
            tee -a loops
    fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
touch loops
awk -v largest="$largest" '
    function median(list,   v, m, i, j, t) {
        m = split(list, v, " ")
        for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
        return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
    }
    FILENAME == "loops" { loop[$1] = loop[$1] " " $3; next }
    { n = $1; if (!(n in seen)) { seen[n] = 1; order[++k] = n }
      scan[n] = scan[n] " " $3; search[n] = search[n] " " $4; wall[n] = wall[n] " " $5; cpu[n] = cpu[n] " " $6 }
    END {
        for (i = 1; i <= k; i++) {
            n = order[i]
            ms[n] = median(scan[n]); mm[n] = median(search[n]); mw[n] = median(wall[n])
            printf "median -ntask %-3s scan %7.3f search %7.3f wall %7.2f cpu %7.2f\n", n, ms[n], mm[n], mw[n], median(cpu[n])
        }
        if (k > 1) {
            a = order[1]; b = order[k]
            printf "-ntask %s against -ntask %s: scan %.2fx, search %.2fx, whole run %.2fx\n", a, b,
                ms[a] / ms[b], mm[a] / mm[b], mw[a] / mw[b]
        }
        if (loop["registers"] != "")
            printf "the machine on %s processes at once (median speed-up): registers %.2fx, streaming %.2fx\n",
                largest, median(loop["registers"]), median(loop["streaming"])
    }' rows loops
# The serial scan on each processor in turn: their rates summed in units of the fastest one's bound the
# speed-up of a spread stage against a serial run on a fast processor.
stages=$root/build/bench/bench_docking_stages
if [ -x "$stages" ]; then
    "$stages" serial 2 each | awk '/over [0-9]+ processors/ { sub(/^ +/, ""); print "the serial scan " $0 }'
fi
