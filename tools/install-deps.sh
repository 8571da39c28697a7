#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running Tarvoss need, only those
# that are missing (apt-get update runs only then). Usage: tools/install-deps.sh [all|run]
set -euo pipefail

what=${1:-all}
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev fonts-dejavu-core libsndfile1-dev
          libvorbis-dev libebur128-dev nlohmann-json3-dev libtag1-dev pybind11-dev python3-dev
          python3-numpy)
if [ "$what" = all ]; then
    packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
               clang libclang-rt-14-dev clang-format sox libsox-fmt-all ffmpeg flac
               espeak-ng python3-distributed python3-dask python3-pytest xvfb xauth
               asterisk-core-sounds-en-wav asterisk-core-sounds-es-wav asterisk-core-sounds-fr-wav
               asterisk-core-sounds-it-wav asterisk-core-sounds-ru-wav)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
