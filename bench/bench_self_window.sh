#!/bin/sh
# The docking of a molecule with itself: the time of the window a moved-apart pair is searched over
# (from 0 A up to 20 A above its face-to-face start) against the window of 20 A either side of the
# same start, with the default docking settings.
#
#   bench/bench_self_window.sh [file.pdb]   # QOV_BIN=<program>, OUT=<results dir>, SETTINGS=<macro lines>
#
# The file (examples/1AY7_receptor_unbound.pdb unless given) is opened as receptor and ligand, so the
# pair overlaps and is moved apart to where the two would meet face to face. The first run docks it
# from there as the program does (every separation from 0 A up); the second keeps the same start by
# hand (molecule_separation with the start the first run logged, and commit_edits), which searches
# 20 A either side of it. Both run at normal priority (-nice 0) on all cores, on a private cache
# filled beforehand (make_tm 25 64), so that neither computes translation matrices. Prints the date,
# the cores and the load average, each run's window and wall time, and the ratio of the two times.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
qov=${QOV_BIN:-$root/bin/qov}
[ -x "$qov" ] || { echo "bench_self_window.sh: no program at $qov (run ./setup.sh)"; exit 1; }
file=$(cd "$(dirname "${1:-$root/examples/1AY7_receptor_unbound.pdb}")" && pwd)/$(basename "${1:-$root/examples/1AY7_receptor_unbound.pdb}")
[ -r "$file" ] || { echo "bench_self_window.sh: cannot read $file"; exit 1; }
cores=$(nproc)
out=${OUT:-}
if [ -z "$out" ]; then
    out=$(mktemp -d /tmp/qov_self_window.XXXXXX)
    trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
export QOV_ROOT="$root" QOV_CACHE="$out/cache"
unset QOV_LOG QOV_CPUS 2>/dev/null || true
rm -rf "$out/apart" "$out/either"
mkdir -p "$out/cache" "$out/apart" "$out/either"

load() { cut -d' ' -f1-3 /proc/loadavg; }

# run folder: qov on folder/run.mac with the file given twice; leaves folder/wall and folder/log.
run() {
    start=$(date +%s.%N)
    status=0
    (cd "$1" && "$qov" -noexec -nice 0 -ncpu "$cores" "$file" "$file" -e run.mac </dev/null > log 2>&1) || status=$?
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }' > "$1/wall"
    [ "$status" = 0 ] || echo "  (the run in $1 ended with status $status; see $1/log)"
}

window() { sed -n 's/^Setting distance range = \([0-9.]*-[0-9.]*\) A.*/\1 A/p' "$1/log" | head -1; }

echo "qov self-docking window, $(basename "$file") with itself, $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -n)"
echo "cores: $cores; load average (1, 5, 15 min) before: $(load)"
printf 'disc_cache 1\nmake_tm 25 64\nexit\n' > "$out/warm.mac"
"$qov" -noexec -nice 0 -ncpu "$cores" -e "$out/warm.mac" </dev/null > "$out/warm.log" 2>&1

printf 'disc_cache 1\n%s\nactivate_docking\nsave_summary apart.sum\nexit\n' "${SETTINGS:-}" > "$out/apart/run.mac"
run "$out/apart"
r12=$(sed -n 's/^Using intermolecular distance R12 = \([0-9.]*\) A.*/\1/p' "$out/apart/log" | head -1)
[ -n "$r12" ] || { echo "no start in $out/apart/log"; exit 1; }
printf 'disc_cache 1\n%s\nmolecule_separation %s\ncommit_edits\nactivate_docking\nsave_summary either.sum\nexit\n' \
    "${SETTINGS:-}" "$r12" > "$out/either/run.mac"
run "$out/either"
echo "load average after the runs: $(load)"

best() { awk '$1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ { print $4 " at " $14 " A"; exit }' "$1"; }
echo "start (face to face): $r12 A"
echo "moved apart, from 0 A:   window $(window "$out/apart"), $(cat "$out/apart/wall") s, best $(best "$out/apart/apart.sum")"
echo "20 A either side:        window $(window "$out/either"), $(cat "$out/either/wall") s, best $(best "$out/either/either.sum")"
awk -v a="$(cat "$out/apart/wall")" -v b="$(cat "$out/either/wall")" \
    'BEGIN { printf "time ratio (from 0 A / either side): %.2f\n", (b > 0 ? a / b : 0) }'
