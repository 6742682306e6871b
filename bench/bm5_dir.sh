# Sourced by the benchmark scripts (not run by itself).
#
# bm5_dir root: prints the Docking Benchmark 5 directory: $BM5 when set, else the first of
# <root>/../shared/data/bm5 and /work/shared/data/bm5 that holds 1AY7/; nothing when none does.
bm5_dir() {
    if [ -n "${BM5:-}" ]; then
        echo "$BM5"
        return 0
    fi
    for d in "$1/../shared/data/bm5" /work/shared/data/bm5; do
        if [ -d "$d/1AY7" ]; then
            echo "$d"
            return 0
        fi
    done
    return 0
}
