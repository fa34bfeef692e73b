#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs to build and run the tests, then
# the Debian package: built, installed and run (COPIAS_SKIP_PACKAGE=1 skips it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh"
(cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure --parallel "$(nproc)" "$@")
if [[ ${COPIAS_SKIP_PACKAGE:-0} != 1 ]]; then
  "$root/scripts/check-package.sh"
fi
