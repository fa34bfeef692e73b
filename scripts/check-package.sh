#!/usr/bin/env bash
# Builds the Debian package in a build folder of its own (build-package, or
# $PACKAGE_BUILD_DIR) and checks it without installing it: its files, unpacked
# into a throw-away folder; lintian; hardening-check on both programs;
# systemd-analyze on the units; apt-get's simulation of its dependencies; and
# the sample job run by the unpacked program with --pasta on a temporary folder.
# Nothing outside the clone and the temporary folder is written.
#
# COPIAS_PACKAGE_INSTALL=1 (CI) then installs it with apt-get, runs the sample
# job as the timer would (/usr/bin/copias AUTO with the job in /var/lib/copias),
# removes and purges it. It refuses to start on a machine where the package or
# /var/lib/copias already is, and purges what it installed even when stopped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkgbuild=${PACKAGE_BUILD_DIR:-$root/build-package}
folder=/var/lib/copias
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
as_root() { "${sudo_cmd[@]}" "$@"; }
fail() {
  echo "$*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/copias-pacote.XXXXXX")
installed=0
cleanup() {
  if ((installed)); then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y copias >/dev/null 2>&1 ||
      as_root dpkg --purge copias >/dev/null 2>&1 || true
    as_root rm -rf "$folder"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== Pacote Debian"
cmake -S "$root" -B "$pkgbuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DCOPIAS_DATA_DIR="$folder" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$pkgbuild" --parallel "$(nproc)"
rm -f "$pkgbuild"/copias_*.deb
(cd "$pkgbuild" && cpack -G DEB >/dev/null)
debs=("$pkgbuild"/copias_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  fail "cpack não produziu exactamente um copias_*.deb em $pkgbuild"
fi
deb=${debs[0]}
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends

echo "== Conteúdo"
tree=$work/raiz
dpkg-deb -x "$deb" "$tree"
dpkg-deb -e "$deb" "$work/control"
for f in usr/bin/copias usr/bin/copias-senha usr/share/copias/helpTrevanto.chm \
  usr/share/copias/qt_copias_pt_PT.qm \
  usr/share/man/man1/copias.1.gz usr/share/man/man1/copias-senha.1.gz \
  usr/share/doc/copias/copyright usr/share/doc/copias/changelog.Debian.gz \
  usr/share/doc/copias/examples/copias.cron usr/share/doc/copias/examples/copias.logrotate \
  lib/systemd/system/copias.service lib/systemd/system/copias.timer \
  lib/systemd/system/copias-falha.service; do
  [[ -f $tree/$f ]] || fail "o pacote não tem /$f"
done
for f in postinst postrm; do
  [[ -x $work/control/$f ]] || fail "o pacote não tem o script $f"
done
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -Ev '^\./$|^\./(usr|lib)/' || true)
[[ -z $outside ]] || fail "ficheiros fora de /usr e /lib: $outside"
# The installed program's folder is compiled in, and so is the folder of its
# help file (Qt keeps string literals as UTF-16).
utf16() { sed 's/./&\\x00/g' <<<"$1"; }
grep -qaP "$(utf16 "$folder")" "$tree/usr/bin/copias" || fail "/usr/bin/copias não usa $folder"
grep -qaP "$(utf16 /usr/share/copias)" "$tree/usr/bin/copias" ||
  fail "/usr/bin/copias não procura a ajuda em /usr/share/copias"

echo "== lintian"
lintian --fail-on error,warning --display-info --allow-root "$deb"

echo "== hardening-check"
# Control flow integrity (IBT/SHSTK) needs C runtime start files built for it,
# which Debian 12's are not: no program linked there carries the mark.
# copias-senha's one libc call that fortification covers is a memmove inside
# Qt's inline QByteArray code, on heap memory whose size no compiler sees;
# lintian's own check does not count it.
hardening-check --nocfprotection "$tree/usr/bin/copias"
hardening-check --nocfprotection --nofortify "$tree/usr/bin/copias-senha"

echo "== systemd-analyze"
# verify wants the units the ours name (sysinit.target, ...) and the commands
# they run inside the root it is given: the system's units, the package's
# units and programs, and echo.
vroot=$work/verificar
mkdir -p "$vroot/lib/systemd" "$vroot/usr/bin" "$vroot/bin"
cp -a /lib/systemd/system "$vroot/lib/systemd/"
cp "$tree"/lib/systemd/system/* "$vroot/lib/systemd/system/"
cp "$tree"/usr/bin/* "$vroot/usr/bin/"
cp /bin/echo "$vroot/bin/echo"
units=(copias.service copias.timer copias-falha.service)
# Any remark (an unknown key, a bad value) counts as a failure.
remarks=$(cd "$vroot/lib/systemd/system" && MANPATH=$tree/usr/share/man SYSTEMD_LOG_LEVEL=warning \
  systemd-analyze verify --root="$vroot" "${units[@]}" 2>&1) || fail "systemd-analyze verify: $remarks"
[[ -z $remarks ]] || fail "systemd-analyze verify: $remarks"
echo "verify: ${units[*]} sem observações"
security=$(systemd-analyze security --offline=yes --root="$tree" copias.service)
exposure=$(sed -n 's/.*Overall exposure level for copias.service: \([0-9.]*\).*/\1/p' <<<"$security")
[[ -n $exposure ]] || fail "systemd-analyze security não deu a exposição: $security"
echo "Exposição de copias.service: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 5.0) }' || fail "exposição $exposure acima de 5.0"

echo "== Dependências (simulação do apt-get)"
# The simulation writes no cache of its own.
apt-get install -s --reinstall -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= "$deb" \
  >"$work/apt.txt" 2>&1 || {
  cat "$work/apt.txt" >&2
  fail "as dependências do pacote não se resolvem"
}
grep -E '^(Inst|Conf) copias ' "$work/apt.txt" | head -1

# The sample job: two runs (G=2 keeps the first archive), verified (V=S); the
# archives hold exactly the sample files, and what the program wrote is 0600
# whatever the umask.
write_job() { # folder destination
  printf 'T=Exemplo do pacote\r\nF=%s/samples/*.txt\r\nD=%s/exemplo.zip\r\nG=2\r\nV=S\r\n' \
    "$root" "$2" >"$1/copy.txt"
}
check_run() { # data folder, destination folder
  local expected entries zip f mode
  expected=$(cd "$root/samples" && ls -- *.txt | sort)
  # The installed program's folder is root's alone: read it as root.
  for zip in "$2/exemplo.zip" "$2/exemplo.1.zip"; do
    as_root unzip -tq "$zip"
    entries=$(as_root unzip -Z1 "$zip" | sort)
    [[ $entries == "$expected" ]] || fail "$zip tem: $entries; esperava: $expected"
  done
  for f in "$2/exemplo.zip" "$2/exemplo.1.zip" "$1/LOG_LAST.txt" "$1/LOG_COPY.txt"; do
    mode=$(as_root stat -c %a "$f")
    [[ $mode == 600 ]] || fail "$f ficou com o modo $mode (esperava 600)"
  done
  as_root grep -q 'CONCLUÍDA COM SUCESSO' "$1/LOG_LAST.txt" || fail "$1/LOG_LAST.txt sem o sucesso"
}
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

echo "== Trabalho de exemplo com o programa desempacotado (--pasta)"
data=$work/dados
mkdir -m 0700 "$data" "$work/destino"
write_job "$data" "$work/destino"
had_folder=0
[[ -e $folder ]] && had_folder=1
for run in 1 2; do
  status=0
  (umask 022 && "${headless[@]}" timeout 120 "$tree/usr/bin/copias" --pasta "$data" AUTO) \
    >"$work/saida.txt" 2>&1 || status=$?
  ((status == 0)) || {
    cat "$work/saida.txt" >&2
    fail "copias --pasta $data AUTO terminou com o estado $status (execução $run)"
  }
done
check_run "$data" "$work/destino"
if ((!had_folder)) && [[ -e $folder ]]; then
  fail "o programa desempacotado criou $folder"
fi
echo "Pacote verificado sem o instalar."

if [[ ${COPIAS_PACKAGE_INSTALL:-0} != 1 ]]; then
  exit 0
fi

echo "== Instalar $deb"
if dpkg-query -W -f='${Status}' copias 2>/dev/null | grep -q 'ok installed' || [[ -e $folder ]]; then
  fail "o copias já está instalado aqui (ou $folder existe): a verificação instala e remove o pacote e não toca numa instalação que já existe"
fi
installed=1
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$work/apt.txt" 2>&1 || {
  cat "$work/apt.txt" >&2
  fail "apt-get install falhou"
}
mode=$(stat -c %a "$folder")
[[ $mode == 700 ]] || fail "$folder tem o modo $mode (esperava 700)"
[[ ! -e /etc/systemd/system/timers.target.wants/copias.timer ]] ||
  fail "copias.timer ficou activo depois de instalar"

echo "== Trabalho de exemplo como o temporizador o corre (/usr/bin/copias AUTO)"
destination=$work/instalado
as_root mkdir -m 0700 "$destination"
write_job "$work" "$destination"
as_root install -m 0600 "$work/copy.txt" "$folder/copy.txt"
for run in 1 2; do
  status=0
  # The timer's unit sets UMask=0077.
  (cd / && umask 077 && as_root "${headless[@]}" timeout 300 /usr/bin/copias AUTO) \
    >"$work/saida.txt" 2>&1 ||
    status=$?
  ((status == 0)) || {
    cat "$work/saida.txt" >&2
    fail "/usr/bin/copias AUTO terminou com o estado $status (execução $run)"
  }
done
check_run "$folder" "$destination"

echo "== Remover (fica $folder) e purgar (sai $folder)"
as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y copias >/dev/null
[[ ! -e /usr/bin/copias ]] || fail "/usr/bin/copias ficou depois de remover"
[[ -f $folder/copy.txt && -f $folder/LOG_COPY.txt ]] || fail "remover apagou $folder"
as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y copias >/dev/null
[[ ! -e $folder ]] || fail "$folder ficou depois de purgar"
installed=0
echo "Pacote instalado, executado, removido e purgado."
