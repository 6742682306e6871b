#!/usr/bin/env bash
# Installs every package qov needs on Debian 12 and builds the program into bin/.
# Running it again is harmless: installed packages are skipped and the build is incremental.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libfltk1.1-dev libgmp-dev zlib1g-dev libbz2-dev libjpeg62-turbo-dev libpng-dev libxpm-dev
  libxft-dev libgl1-mesa-dev libglu1-mesa-dev libegl-dev fonts-dejavu-core libfreetype-dev dssp
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth xfonts-base libgl1-mesa-dri xdotool libxtst-dev twm imagemagick ghostscript tmux
  freesasa pymol-data python-biopython-doc libxml2-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup.sh: these packages are missing and sudo is not installed: ${missing[*]}" >&2
      echo "Run it as root instead (su -c ./setup.sh), or install them as root with" >&2
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
      echo "and run ./setup.sh again to build." >&2
      exit 1
    fi
    sudo_cmd="sudo"
  fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOV_INSTALL_BIN=ON
# The program first: it can be used while the tests and benchmarks are compiled.
cmake --build build -j"$jobs" --target programs
echo "qov is built and can be used now: $(pwd)/bin/qov (the tests and benchmarks are compiled next)"
cmake --build build -j"$jobs"
echo "qov, its tests and benchmarks are built: $(pwd)/bin/qov, ./test.sh runs the tests"
