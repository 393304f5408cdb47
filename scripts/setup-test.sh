#!/usr/bin/env bash
# What only the tests need beyond scripts/setup.sh: Debian's Chromium and Node.js for
# the browser test, and its one npm package (playwright-core, pinned in the lock file);
# nginx and spawn-fcgi, the web server and the spawner in front of the FastCGI mode; the
# openssl command, which makes the HTTPS tests' certificates and is one of their clients;
# Debian's pebble ACME test server (with pebble-challtestsrv as its DNS) for the
# automatic-certificate tests; the log outputs' peers: aiosmtpd as the SMTP server and
# faketime for the rotation at midnight and at the full hour; the mingw-w64 cross
# compiler, zlib for it and wine64 for the Windows build and its smoke test, which opens
# the program's sealed session cookies with python3-cryptography; clang with libFuzzer
# (libclang-rt-14-dev) and llvm-14's symbolizer for the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(chromium nginx spawn-fcgi openssl pebble python3-aiosmtpd faketime
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 python3-cryptography
          clang libclang-rt-14-dev llvm-14)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ! -d tests/browser/node_modules/playwright-core ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
