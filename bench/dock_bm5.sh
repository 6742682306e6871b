#!/bin/sh
# Docking benchmark on three cases of the Docking Benchmark 5 (1AY7, 2SNI, 7CEI), bound and unbound.
#
#   bench/dock_bm5.sh              # BM5=<dir holding 1AY7/ 2SNI/ 7CEI/>, OUT=<results dir> optional
#   REFINED='docking_refine 2' bench/dock_bm5.sh     # the second set of runs (default docking_refine 3)
#   REFINED= bench/dock_bm5.sh     # the default runs only
#   SETTINGS='docking_r12_step 0.8' bench/dock_bm5.sh # macro lines run before every docking
#   SCALING=0 bench/dock_bm5.sh    # the cases only, without the 1 against 8 subtasks runs
#   CASES= bench/dock_bm5.sh       # the scaling runs only (CASES names the cases to dock)
#
# Each case docks the receptor against its ligand turned by a fixed random rotation about its
# centre (fixed per case) with the complex loaded as reference, -ntask = cores, on a warm
# translation-matrix cache (filled once with MAKE_TM 25 64): every case with the default settings,
# then every case again with `docking_refine 3`. Per run it writes the summary and the best
# solution of each of clusters 1-100 (clusters/clNNNN.pdb; save_range numbers clusters while
# clustering is on), and prints one row: the wall time; the first solution and the first cluster
# whose ligand RMS (the summary's last column) is under 5 A and under 10 A ("-": none among the
# kept solutions); and the CAPRI class (high, medium, acceptable, incorrect) of cluster 1 and the
# best of clusters 1-10 and 1-100 with the first cluster that reaches it, judged by capri_eval
# (bench/capri_eval.cpp; CAPRI_EVAL names it, else build/bench/capri_eval) against the complex.
# Then 1AY7 unbound runs with -ntask 1 and -ntask 8: both wall times, their ratio, the stage
# lines, "Max application memory used" and the lead's peak resident memory. Runs are at normal
# priority (-nice 0): batch runs lower their own priority by default, which would measure the
# machine's other work as well.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
qov=${QOV_BIN:-$root/bin/qov}
. "$root/bench/bm5_dir.sh"
bm5=$(bm5_dir "$root")
if [ -z "$bm5" ] || [ ! -d "$bm5/1AY7" ]; then
    echo "dock_bm5.sh: the Docking Benchmark 5 files are absent (set BM5); nothing to do."
    exit 0
fi
[ -x "$qov" ] || { echo "dock_bm5.sh: no program at $qov (run ./setup.sh)"; exit 1; }

cores=$(nproc)
# Results stay where OUT names; without it they go to a temporary folder removed at the end.
out=${OUT:-}
if [ -z "$out" ]; then
    out=$(mktemp -d /tmp/qov_dock_bm5.XXXXXX)
    trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
cache=${QOV_CACHE:-$out/cache}
mkdir -p "$cache"
export QOV_ROOT="$root" QOV_CACHE="$cache"
unset QOV_LOG QOV_CPUS 2>/dev/null || true
timer=""
[ -x /usr/bin/time ] && timer=/usr/bin/time
capri=${CAPRI_EVAL:-$root/build/bench/capri_eval}
if [ ! -x "$capri" ]; then
    echo "dock_bm5.sh: no evaluator at $capri (build the target capri_eval or set CAPRI_EVAL): no CAPRI classes"
    capri=""
fi

echo "qov docking benchmark: $cores cores, load average $(cut -d" " -f1-3 /proc/loadavg 2>/dev/null), results in $out"

# Warm cache: every matrix to order 25 and 64 A, once per cache directory.
if [ ! -e "$cache/.warm_25_64" ]; then
    printf 'disc_cache 1\nmake_tm 25 64\nexit\n' > "$out/warm.mac"
    start=$(date +%s.%N)
    "$qov" -noexec -ntask "$cores" -e "$out/warm.mac" </dev/null > "$out/warm.log" 2>&1
    end=$(date +%s.%N)
    touch "$cache/.warm_25_64"
    echo "cache warmed (MAKE_TM 25 64) in $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s"
fi

# turn in.pdb out.pdb w x y z: the atoms turned about their centroid by the unit quaternion.
turn() {
    awk -v w="$3" -v x="$4" -v y="$5" -v z="$6" '
        function atom(l) { return substr(l, 1, 4) == "ATOM" || substr(l, 1, 6) == "HETATM" }
        { line[NR] = $0; if (atom($0)) { n++; cx += substr($0, 31, 8); cy += substr($0, 39, 8); cz += substr($0, 47, 8) } }
        END {
            cx /= n; cy /= n; cz /= n
            r11 = 1 - 2*(y*y + z*z); r12 = 2*(x*y - z*w); r13 = 2*(x*z + y*w)
            r21 = 2*(x*y + z*w); r22 = 1 - 2*(x*x + z*z); r23 = 2*(y*z - x*w)
            r31 = 2*(x*z - y*w); r32 = 2*(y*z + x*w); r33 = 1 - 2*(x*x + y*y)
            for (i = 1; i <= NR; i++) {
                l = line[i]
                if (atom(l)) {
                    px = substr(l, 31, 8) - cx; py = substr(l, 39, 8) - cy; pz = substr(l, 47, 8) - cz
                    l = sprintf("%s%8.3f%8.3f%8.3f%s", substr(l, 1, 30), r11*px + r12*py + r13*pz + cx,
                                r21*px + r22*py + r23*pz + cy, r31*px + r32*py + r33*pz + cz, substr(l, 55))
                }
                print l
            }
        }' "$1" > "$2"
}

# first_under summary column limit: the smallest number in the summary's column 1 (cluster) or
# 2 (solution) among the rows whose RMS (the last column) is under the limit; "-" when none is.
first_under() {
    awk -v col="$2" -v lim="$3" '
        $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ && $NF + 0 < lim { v = $col + 0; if (best == "" || v < best) best = v }
        END { print best == "" ? "-" : best }' "$1"
}

# best_class evaluations last: the best CAPRI class among clusters 1..last of the evaluator's
# lines (one per cluster file clNNNN.pdb), as "class@cluster" (the first cluster that reaches it);
# the class alone when last is 1, "-" when there is no line.
best_class() {
    awk -v last="$2" '
        BEGIN { split("incorrect acceptable medium high", names, " "); for (i = 1; i <= 4; i++) rank[names[i]] = i }
        {
            f = $1; sub(/.*\/cl/, "", f); sub(/[.]pdb$/, "", f); c = f + 0
            if (c >= 1 && c <= last && ($NF in rank) && (best == 0 || rank[$NF] > best || (rank[$NF] == best && c < at))) {
                best = rank[$NF]; at = c
            }
        }
        END {
            if (best == 0) print "-"
            else if (last == 1 || best == 1) print names[best]
            else printf "%s@%d\n", names[best], at
        }' "$1"
}

# dock case form ntask tag settings: one docking run with the settings' macro lines; prints a row of
# the table: wall time, first solution and first cluster under 5 A and under 10 A, and the CAPRI
# class of cluster 1 and the best of clusters 1-10 and 1-100.
dock() {
    c=$1 form=$2 ntask=$3 tag=$4 settings=$5
    dir="$out/$tag"
    rm -rf "$dir"
    mkdir -p "$dir/clusters"
    case $c in
        1AY7) q="-0.37032623549848631 0.74017622808926342 -0.32722075652153576 -0.45598706908699083" ;;
        2SNI) q="0.5 -0.5 0.5 0.5" ;;
        *) q="0.18257418583505536 0.36514837167011072 -0.54772255750516607 0.73029674334022143" ;;
    esac
    # shellcheck disable=SC2086
    turn "$bm5/$c/${c}_l_$form.pdb" "$dir/ligand.pdb" $q
    receptor="$bm5/$c/${c}_r_$form.pdb"
    # With clustering on (the default), save_range numbers clusters: file N is the best solution of cluster N.
    printf 'disc_cache 1\n%s\n%s\nactivate_docking\nsave_summary %s/summary.txt\nsave_range 1 100 %s/clusters/ cl pdb\nexit\n' \
        "${SETTINGS:-}" "$settings" "$dir" "$dir" > "$dir/dock.mac"
    start=$(date +%s.%N)
    if [ -n "$timer" ]; then
        $timer -f "%M" -o "$dir/rss" "$qov" -noexec -nice 0 -ntask "$ntask" "$receptor" "$dir/ligand.pdb" \
            "$bm5/$c/${c}_target.pdb" -e "$dir/dock.mac" </dev/null > "$dir/log" 2>&1 || true
    else
        "$qov" -noexec -nice 0 -ntask "$ntask" "$receptor" "$dir/ligand.pdb" "$bm5/$c/${c}_target.pdb" -e "$dir/dock.mac" \
            </dev/null > "$dir/log" 2>&1 || true
    fi
    end=$(date +%s.%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    echo "$wall" > "$dir/wall"
    if [ ! -s "$dir/summary.txt" ]; then
        printf '%-30s %8s  no summary written (see %s/log)\n' "$tag" "$wall" "$dir"
        return 0
    fi
    top1=- top10=- top100=-
    if [ -n "$capri" ] && ls "$dir/clusters/"cl*.pdb >/dev/null 2>&1; then
        "$capri" "$bm5/$c/${c}_target.pdb" "$dir/clusters/"cl*.pdb > "$dir/capri.txt" 2> "$dir/capri.err" || true
        top1=$(best_class "$dir/capri.txt" 1)
        top10=$(best_class "$dir/capri.txt" 10)
        top100=$(best_class "$dir/capri.txt" 100)
    fi
    printf '%-30s %8s %7s %7s %7s %7s   %-11s %-15s %s\n' "$tag" "$wall" \
        "$(first_under "$dir/summary.txt" 2 5)" "$(first_under "$dir/summary.txt" 1 5)" \
        "$(first_under "$dir/summary.txt" 2 10)" "$(first_under "$dir/summary.txt" 1 10)" "$top1" "$top10" "$top100"
}

header() {
    printf '%-30s %8s %7s %7s %7s %7s   %-11s %-15s %s\n' "run" "wall s" "soln<5" "clst<5" "soln<10" "clst<10" \
        "CAPRI: cl 1" "best of 1-10" "best of 1-100"
}

header
refined=${REFINED-docking_refine 3}
label=""
for settings in "" "$refined"; do
    [ -z "$settings" ] && [ -n "$label" ] && continue   # REFINED= : the default runs only
    label=${settings:-default}
    for c in ${CASES-1AY7 2SNI 7CEI}; do
        [ -d "$bm5/$c" ] || continue
        for form in b-matched u; do
            [ -e "$bm5/$c/${c}_r_$form.pdb" ] || continue
            [ "$form" = u ] && kind=unbound || kind=bound
            dock "$c" "$form" "$cores" "$c-$kind-$(echo "$label" | tr ' ' '_')" "$settings"
        done
    done
done

[ "${SCALING:-1}" = 1 ] || exit 0   # SCALING=0: the cases only
echo
echo "1AY7 unbound, default settings:"
header
dock 1AY7 u 1 scaling-ntask1 ""
dock 1AY7 u 8 scaling-ntask8 ""
t1=$(cat "$out/scaling-ntask1/wall")
t8=$(cat "$out/scaling-ntask8/wall")
echo "wall times: $t1 s (-ntask 1), $t8 s (-ntask 8); speed-up $(awk -v a="$t1" -v b="$t8" 'BEGIN { printf "%.2f", a / b }')"
for n in 1 8; do
    echo "-- -ntask $n: stage lines"
    grep -E "First pass done|Main pass done|Main search done|Skin integration to N|Coefficient rotations done|Molecular mechanics done|steric overlaps in|Docking done in|Max application memory used" \
        "$out/scaling-ntask$n/log" || true
    [ -e "$out/scaling-ntask$n/rss" ] && echo "lead's peak resident memory: $(( $(tail -1 "$out/scaling-ntask$n/rss") / 1024 )) MB"
done
