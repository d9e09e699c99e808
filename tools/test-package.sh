#!/usr/bin/env bash
# Builds the Debian package in a build folder, installs it, checks that the installed programs run
# and their manual pages are found, and removes the package again.
#
#   tools/test-package.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
as_root+=(env DEBIAN_FRONTEND=noninteractive)

echo "== package"
rm -f "$build"/vexlorn_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
packages=("$build"/vexlorn_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || {
    echo "cpack made no single package in $build" >&2
    exit 1
}
deb=${packages[0]}
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

remove_package() { "${as_root[@]}" dpkg --purge vexlorn >/dev/null; }
trap remove_package EXIT
# Slim Debian images tell dpkg to leave out every manual page; this package's are let in.
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    -o "DPkg::Options::=--path-include=/usr/share/man/man1/*vexlorn*" \
    -o "DPkg::Options::=--path-include=/usr/share/man/man1/Vexlorn*" "$deb" >/dev/null

# The installed files, not a copy that `cmake --install` may have left under /usr/local.
for file in /usr/bin/Vexlorn /usr/share/applications/vexlorn.desktop \
    /usr/share/icons/hicolor/32x32/apps/vexlorn.png; do
    [ -f "$file" ] || { echo "the package did not install $file" >&2; exit 1; }
done
/usr/bin/vexlorn-cli --help | grep -q -- "--simulate" ||
    { echo "the installed vexlorn-cli --help does not show its usage" >&2; exit 1; }
for page in vexlorn-cli Vexlorn; do
    found=$(MANPATH=/usr/share/man man -w "$page")
    [ "$found" = "/usr/share/man/man1/$page.1.gz" ] ||
        { echo "man -w $page found '$found'" >&2; exit 1; }
done
remove_package
trap - EXIT
[ ! -e /usr/bin/vexlorn-cli ] ||
    { echo "removing the package left /usr/bin/vexlorn-cli" >&2; exit 1; }
echo "== package: installed, ran, manual pages found, removed"
