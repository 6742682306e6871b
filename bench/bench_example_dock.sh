#!/bin/sh
# The first docking of the README and the manual: examples/dock.mac, timed and judged.
#
#   bench/bench_example_dock.sh      # QOV_BIN=<program>, OUT=<results dir>, CAPRI_EVAL=<evaluator> optional
#
# Runs `qov -noexec -nice 0 -ncpu <cores> -e dock.mac` in an empty folder, first on an empty private
# translation-matrix cache (cold: the run also computes its matrices), then again on the cache that
# run filled (warm), and prints both wall times; then the first line of each of the first ten
# clusters of the warm run's dock.sum (cluster, solution, score, ligand RMS from the crystal pose),
# and, when capri_eval is built (build/bench/capri_eval), the CAPRI class, L-rms, I-rms and f_nat of
# the poses docked0001.pdb..docked0010.pdb (the best pose of clusters 1-10) against the complex.
# Runs are at normal priority (-nice 0): batch runs lower their own priority by default, which
# would measure the machine's other work as well. The output is plain lines, to be pasted as they
# are: the date, the cores and the load average come first.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
qov=${QOV_BIN:-$root/bin/qov}
[ -x "$qov" ] || { echo "bench_example_dock.sh: no program at $qov (run ./setup.sh)"; exit 1; }
cores=$(nproc)
out=${OUT:-}
if [ -z "$out" ]; then
    out=$(mktemp -d /tmp/qov_example_dock.XXXXXX)
    trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
export QOV_ROOT="$root" QOV_CACHE="$out/cache"
unset QOV_LOG QOV_CPUS 2>/dev/null || true
rm -rf "$out/cache" "$out/cold" "$out/warm"
mkdir -p "$out/cache" "$out/cold" "$out/warm"
capri=${CAPRI_EVAL:-$root/build/bench/capri_eval}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# run folder: examples/dock.mac in that folder (the macro and its PDB files are found in examples/);
# leaves folder/wall and folder/log.
run() {
    start=$(date +%s.%N)
    status=0
    (cd "$1" && "$qov" -noexec -nice 0 -ncpu "$cores" -e dock.mac </dev/null > log 2>&1) || status=$?
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }' > "$1/wall"
    [ "$status" = 0 ] || echo "  (the run in $1 ended with status $status; see $1/log)"
}

echo "qov example docking (examples/dock.mac), $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -n)"
echo "cores: $cores; load average (1, 5, 15 min) before: $(load)"
run "$out/cold"
echo "load average after the cold run: $(load)"
run "$out/warm"
echo "load average after the warm run: $(load)"
echo "wall time, -ncpu $cores: cold cache $(cat "$out/cold/wall") s, warm cache $(cat "$out/warm/wall") s"

sum="$out/warm/dock.sum"
if [ ! -s "$sum" ]; then
    echo "no dock.sum written (see $out/warm/log)"
    exit 1
fi
differ=$(diff "$out/cold/dock.sum" "$sum" | grep -c '^>' || true)
echo "lines of dock.sum that differ between the cold and the warm run: $differ of $(wc -l < "$sum")"
echo "first ten clusters of dock.sum (the first line of each; RMS: ligand from the crystal pose, A):"
awk 'BEGIN { printf "  %5s %5s %10s %8s\n", "Clst", "Soln", "Etotal", "RMS" }
     $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ && !($1 in seen) && $1 <= 10 {
         seen[$1] = 1; printf "  %5d %5d %10.1f %8.2f\n", $1, $2, $4, $NF }' "$sum"
if [ -x "$capri" ]; then
    echo "CAPRI measures of docked0001..0010.pdb (cluster N's best pose) against the complex:"
    echo "  file           L-rms I-rms f_nat class"
    (cd "$out/warm" && "$capri" "$root/examples/1AY7_complex.pdb" docked00*.pdb 2>&1 | sed 's/^/  /') || true
else
    echo "no evaluator at $capri (build the target capri_eval or set CAPRI_EVAL): no CAPRI classes"
fi
