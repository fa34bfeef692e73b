#!/usr/bin/env bash
# Builds the program and starts it from the build folder. When that folder has
# no job yet, a sample job is put there that packs the repository's sample
# files into build/exemplo.zip. With no display, the job runs unattended and
# its run screen is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup-debian.sh"
"$root/scripts/build.sh"

bin=$build/bin
if ! ls "$bin" | grep -qix 'copy.txt'; then
  printf 'T=Cópia de exemplo\r\nF=%s/samples/*.txt\r\nD=%s/exemplo.zip\r\n' "$root" "$build" \
    > "$bin/copy.txt"
  echo "Trabalho de exemplo criado em $bin/copy.txt"
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "Sem ecrã: execução automática (AUTO)."
  exec "$bin/copias" AUTO "$@"
fi
exec "$bin/copias" "$@"
