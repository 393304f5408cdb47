#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
# The comparisons under bench/ (not part of the tests) also need: apt-get install nginx wrk
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config binutils
  libboost1.81-dev zlib1g-dev libssl-dev nlohmann-json3-dev libcurl4-openssl-dev
  libmariadb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  media-types curl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
