#!/usr/bin/env bash
# Builds the Debian package from the build folder, installs it with apt-get and
# runs a sample job with the installed /opt/copias/copias AUTO, headless; the run
# must end with status 0 and leave whole archives. The files of /opt/copias that
# the check writes (the job, the history) are put back as they were.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
prefix=/opt/copias
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
as_root() { "${sudo_cmd[@]}" "$@"; }

echo "== Pacote Debian"
rm -f "$build"/copias_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/copias_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "cpack não produziu exactamente um copias_*.deb em $build" >&2
  exit 1
fi
dpkg-deb --field "${debs[0]}" Package Version Architecture Depends

echo "== Instalar ${debs[0]}"
# --reinstall: the same version number must still replace what is there.
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall "${debs[0]}"
for f in copias copias-senha helpTrevanto.chm exemplos/copias.service exemplos/copias.timer; do
  [[ -e $prefix/$f ]] || { echo "falta $prefix/$f depois de instalar" >&2; exit 1; }
done

work=$(mktemp -d)
saved=$(mktemp -d)
touched=(copy.txt LOG_LAST.txt LOG_COPY.txt)
for f in "${touched[@]}"; do
  [[ -e $prefix/$f ]] && as_root cp -p "$prefix/$f" "$saved/$f"
done
restore() {
  for f in "${touched[@]}"; do
    if [[ -e $saved/$f ]]; then as_root cp -p "$saved/$f" "$prefix/$f"; else as_root rm -f "$prefix/$f"; fi
  done
  rm -rf "$work" "$saved"
}
trap restore EXIT

echo "== Executar um trabalho de exemplo com $prefix/copias AUTO"
printf 'T=Exemplo do pacote\r\nF=%s/samples/*.txt\r\nD=%s/exemplo.zip\r\nG=2\r\nV=S\r\n' \
  "$root" "$work" | as_root tee "$prefix/copy.txt" >/dev/null
for run in 1 2; do
  status=0
  as_root env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    timeout 120 "$prefix/copias" AUTO || status=$?
  if [[ $status -ne 0 ]]; then
    echo "$prefix/copias AUTO terminou com o estado $status (execução $run)" >&2
    exit 1
  fi
done

expected=$(cd "$root/samples" && ls *.txt | sort)
for zip in "$work/exemplo.zip" "$work/exemplo.1.zip"; do
  unzip -tq "$zip"
  entries=$(unzip -Z1 "$zip" | sort)
  if [[ $entries != "$expected" ]]; then
    echo "$zip tem: $entries; esperava: $expected" >&2
    exit 1
  fi
done
echo "Pacote instalado e verificado."
