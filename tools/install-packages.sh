#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing, with sudo when not run as root.
# A name with an architecture, such as wine32:i386, first adds that architecture to dpkg if it is
# not there yet; no other name changes the machine's architectures.
#
#   tools/install-packages.sh PACKAGE...
set -euo pipefail

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
as_root+=(env DEBIAN_FRONTEND=noninteractive)

echo "== Installing: ${missing[*]}"
native=$(dpkg --print-architecture)
for package in "${missing[@]}"; do
    [[ $package == *:* ]] || continue
    arch=${package##*:}
    if [ "$arch" != "$native" ] && [ "$arch" != all ] &&
        ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        "${as_root[@]}" dpkg --add-architecture "$arch"
    fi
done
# Waits for the package lock where another installation (or the system's own updates) holds it.
apt_get=(apt-get -o DPkg::Lock::Timeout=600)
timeout 900 "${as_root[@]}" "${apt_get[@]}" update -qq
timeout 1800 "${as_root[@]}" "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
