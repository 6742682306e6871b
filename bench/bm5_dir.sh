# Sourced by the benchmark scripts (not run by itself).
#
# bm5_dir root: prints the Docking Benchmark 5 directory: $BM5 when set, else the first of
# <root>/../shared/data/bm5 when it holds 1AY7/; nothing otherwise.
bm5_dir() {
    if [ -n "${BM5:-}" ]; then
        echo "$BM5"
        return 0
    fi
    if [ -d "$1/../shared/data/bm5/1AY7" ]; then
        echo "$1/../shared/data/bm5"
    fi
    return 0
}

# dock_work root: the set-up of a 1AY7 docking benchmark: a temporary folder $work, removed when the
# script ends; QOV_ROOT; a private matrix cache in it unless QOV_CACHE names one; the docking macro
# dock.mac in it; and the folder as the working directory.
dock_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export QOV_ROOT="$1"
    unset QOV_LOG QOV_CPUS 2>/dev/null || true
    if [ -z "${QOV_CACHE:-}" ]; then
        export QOV_CACHE="$work/cache"
        mkdir -p "$QOV_CACHE"
    fi
    printf 'disc_cache 1\nactivate_docking\nexit\n' > "$work/dock.mac"
    cd "$work"
}
