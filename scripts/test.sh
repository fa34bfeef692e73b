#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs to build and run the tests, then
# the Debian package, built and checked without installing it
# (scripts/check-package.sh; COPIAS_SKIP_PACKAGE=1 skips it). The package is
# installed, run and purged only with COPIAS_PACKAGE_INSTALL=1, as .ci/run does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh"
(cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure --parallel "$(nproc)" "$@")
if [[ ${COPIAS_SKIP_PACKAGE:-0} != 1 ]]; then
  "$root/scripts/check-package.sh"
fi
