#!/bin/sh
# Cold translation-matrix cache: what a first run pays for its matrices.
#
#   bench/bench_cold_cache.sh        # QOV_BIN=<program>, BM5=<dir holding 1AY7/>, OUT=<results dir> optional
#   DOCKING=0 bench/bench_cold_cache.sh   # MAKE_TM only
#
# 1. MAKE_TM 25 40 on an empty private cache with -ntask 1 and with -ntask <cores>: both wall times
#    and the speed-up.
# 2. The default docking of 1AY7 unbound (receptor against its ligand, complex as reference) with
#    -ntask <cores> on an empty private cache (cold) and again on the cache it filled (warm): both
#    wall times, and the cold run's "Made ... translation matrices in ..." line (the series' share).
# The load average is printed beside the figures: other work on the machine slows every run.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
qov=${QOV_BIN:-$root/bin/qov}
[ -x "$qov" ] || { echo "bench_cold_cache.sh: no program at $qov (run ./setup.sh)"; exit 1; }
cores=$(nproc)
# Results stay where OUT names; without it they go to a temporary folder removed at the end.
out=${OUT:-}
if [ -z "$out" ]; then
    out=$(mktemp -d /tmp/qov_cold_cache.XXXXXX)
    trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
export QOV_ROOT="$root"
unset QOV_LOG QOV_CPUS 2>/dev/null || true

load() { cut -d' ' -f1-3 /proc/loadavg; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# run tag cache ntask args...: one batch run on its own cache; prints nothing, leaves tag.wall and tag.log.
run() {
    tag=$1 cache=$2 ntask=$3
    shift 3
    mkdir -p "$cache"
    start=$(date +%s.%N)
    QOV_CACHE="$cache" "$qov" -noexec -nice 0 -ntask "$ntask" "$@" </dev/null > "$out/$tag.log" 2>&1
    end=$(date +%s.%N)
    seconds "$start" "$end" > "$out/$tag.wall"
}

echo "qov cold-cache benchmark: $cores cores, results in $out"
printf 'disc_cache 1\nmake_tm 25 40\nexit\n' > "$out/make.mac"
echo "load average before: $(load)"
run make-ntask1 "$out/cache1" 1 -e "$out/make.mac"
echo "load average after -ntask 1: $(load)"
run make-ntask$cores "$out/cache$cores" "$cores" -e "$out/make.mac"
echo "load average after -ntask $cores: $(load)"
t1=$(cat "$out/make-ntask1.wall")
tn=$(cat "$out/make-ntask$cores.wall")
if diff -r "$out/cache1" "$out/cache$cores" >/dev/null; then same="the same files"; else same="FILES DIFFER"; fi
echo "MAKE_TM 25 40: $t1 s (-ntask 1), $tn s (-ntask $cores); speed-up $(awk -v a="$t1" -v b="$tn" 'BEGIN { printf "%.2f", a / b }'); $same"

[ "${DOCKING:-1}" = 1 ] || exit 0
. "$root/bench/bm5_dir.sh"
bm5=$(bm5_dir "$root")
if [ -z "$bm5" ] || [ ! -d "$bm5/1AY7" ]; then
    echo "bench_cold_cache.sh: the 1AY7 files are absent (set BM5): no docking runs."
    exit 0
fi
printf 'disc_cache 1\nactivate_docking\nexit\n' > "$out/dock.mac"
set -- "$bm5/1AY7/1AY7_r_u.pdb" "$bm5/1AY7/1AY7_l_u.pdb" "$bm5/1AY7/1AY7_target.pdb" -e "$out/dock.mac"
echo "load average before docking: $(load)"
run dock-cold "$out/dock_cache" "$cores" "$@"
run dock-warm "$out/dock_cache" "$cores" "$@"
echo "load average after docking: $(load)"
echo "1AY7 unbound, default docking, -ntask $cores: cold $(cat "$out/dock-cold.wall") s, warm $(cat "$out/dock-warm.wall") s"
grep -E "^Using [0-9]+ tasks to make|^Made [0-9]+ translation matrices" "$out/dock-cold.log" || true
echo "series CPU seconds (sum of the matrices' own times): $(awk '/^Translation matrix .* done in/ { s += $(NF - 1) } END { printf "%.1f", s }' "$out/dock-cold.log")"
grep -E "Docking done in" "$out/dock-cold.log" "$out/dock-warm.log" || true
