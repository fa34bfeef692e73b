#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# when any of them is missing. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-translations-l10n qt6-l10n-tools libxcb1-dev libquazip1-qt6-dev zlib1g-dev libdeflate-dev
  unixodbc-dev tdsodbc freetds-bin
  fp-utils libchm-dev libchm-bin
  zip unzip python3 util-linux python3-fusepy xvfb xauth
  zipcmp ziptool libarchive-tools p7zip-full
  dpkg-dev file scdoc man-db lintian devscripts systemd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "A instalar: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
