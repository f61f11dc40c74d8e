#!/usr/bin/env bash
# Builds the Debian packages, checks what each one holds and declares, and runs the installed
# programs from the packages extracted into a scratch folder (nothing is installed on the
# machine). The service units are checked by the service manager's own verifier.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --packaging
cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
rm -rf build/package/packages
cpack --preset package >build/package/cpack.log 2>&1 || { cat build/package/cpack.log >&2; exit 1; }

packages=build/package/packages
lib=usr/lib/x86_64-linux-gnu
declare -A contents=(
  [libvantrell]="etc/vantrell/registry.reg $lib/libvantrell.so"
  [pqbusio]="etc/default/pqbusio usr/bin/pqbusio usr/lib/systemd/system/pqbusio.service
             usr/lib/systemd/system/pqbusio.socket usr/lib/sysusers.d/pqbusio.conf
             usr/lib/udev/rules.d/60-pqbusio.rules usr/share/man/man8/pqbusio.8.gz"
  [vantrell-tools]="usr/bin/vantrell-host usr/bin/vantrell-xml
                    usr/share/man/man1/vantrell-host.1.gz usr/share/man/man1/vantrell-xml.1.gz"
)
declare -A depends=(
  [libvantrell]="libc6 libstdc++6"
  [pqbusio]="libc6 libstdc++6 libasound2 systemd"
  [vantrell-tools]="libvantrell libc6 libstdc++6"
)

failed=0
fail() {
  echo "packages: $*" >&2
  failed=1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in "${!contents[@]}"; do
  deb=$(echo "$packages/${name}"_*.deb)
  [[ -f "$deb" ]] || { fail "no package $name"; continue; }
  expected=$(tr -s ' \n' '\n' <<<"${contents[$name]}" | grep . | sort)
  actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's,^\./,,' | sort)
  if [[ "$actual" != "$expected" ]]; then
    fail "$name holds other files than expected:"
    diff <(echo "$expected") <(echo "$actual") >&2 || true
  fi
  declared=$(dpkg-deb --field "$deb" Depends)
  names=$(tr ',|' '\n\n' <<<"$declared" | awk '{print $1}')
  for dependency in ${depends[$name]}; do
    grep -qx "$dependency" <<<"$names" || fail "$name does not depend on $dependency ($declared)"
  done
  dpkg-deb -x "$deb" "$scratch"
done

# The programs run from where the packages put them: the host simulator finds the library in
# the library folder and the device server beside it.
root=$scratch
for program in pqbusio vantrell-host vantrell-xml; do
  "$root/usr/bin/$program" --help >/dev/null || fail "$program --help failed"
  page=$(echo "$root"/usr/share/man/man[18]/"$program".[18].gz)
  [[ -z "$(man -l --warnings "$page" 2>&1 >/dev/null)" ]] || fail "the manual page of $program has faults"
done
echo '<SIP><CMD OC="2322"/></SIP>' >"$scratch/message.xml"
"$root/usr/bin/vantrell-xml" "$scratch/message.xml" >/dev/null || fail "vantrell-xml cannot read a file"
"$root/usr/bin/vantrell-host" examples/warning-acknowledged.scenario >"$scratch/run.txt" ||
  { cat "$scratch/run.txt" >&2; fail "vantrell-host from the package failed a scenario"; }
grep -q 'tones played: *[1-9]' "$scratch/run.txt" || fail "no tone was played from the package"

# The service's user and the groups of its socket and of the speaker's udev rule, made by the
# service manager's own tool in the scratch root; the maintainer scripts are valid shell.
mkdir -p "$root/etc"
systemd-sysusers --root="$root" pqbusio.conf >/dev/null 2>&1 || fail "systemd-sysusers failed"
grep -q '^pqbusio:' "$root/etc/passwd" || fail "no user pqbusio"
for group in vantrell pqbusio; do
  grep -q "^$group:" "$root/etc/group" || fail "no group $group"
done
grep -q 'GROUP="pqbusio"' "$root/usr/lib/udev/rules.d/60-pqbusio.rules" || fail "udev rule for another group"
dpkg-deb -e "$packages"/pqbusio_*.deb "$scratch/control"
for script in postinst prerm postrm; do
  sh -n "$scratch/control/$script" || fail "$script is not valid shell"
done

# The units, checked against the packaged program in the scratch root; the verifier's
# warnings count as failures. It needs the system's own units to resolve dependencies.
cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
report=$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" \
  pqbusio.socket pqbusio.service 2>&1) || fail "systemd-analyze verify failed"
[[ -z "$report" ]] || { echo "$report" >&2; fail "systemd-analyze verify reported problems"; }

((failed == 0)) && echo "packages: $(ls "$packages"/*.deb | xargs -n1 basename | tr '\n' ' ')checked"
exit "$failed"
