#!/usr/bin/env bash
# Makes the guest of the kernel file system tests: Debian's own kernel (the one the package
# linux-image-amd64 depends on), fetched and unpacked once into CACHE, and an initramfs of
# busybox-static holding the drivers the tests need, its init and the script that runs the cases.
#
#   prepare-guest.sh CACHE     prints the folder that holds vmlinuz and initramfs.img
#
# Exit status 77: the kernel or busybox cannot be had on this machine.
set -euo pipefail
cache=$1
mkdir -p "$cache"
here=$(cd "$(dirname "$0")" && pwd)
cannot() {
    echo "prepare-guest: $*" >&2
    exit 77
}

busybox=/bin/busybox
dpkg-query -W -f='${Status}\n' busybox-static 2>/dev/null | grep -q "install ok installed" ||
    cannot "busybox-static is not installed"

kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9.]*-[0-9]*-amd64\)$/\1/p' | head -n 1
}
package=$(kernel_package)
if [ -z "$package" ]; then
    # A machine that never read the package lists knows no kernel package yet.
    apt-get -o DPkg::Lock::Timeout=600 update -qq >&2 || true
    package=$(kernel_package)
fi
[ -n "$package" ] || cannot "apt-cache names no kernel package for linux-image-amd64"
version=${package#linux-image-}

# The drivers the cases need; the guest loads them and those they depend on.
wanted="virtio_pci virtio_blk 9pnet_virtio 9p crc32c_generic ext4 exfat vfat nls_ascii nls_cp437
nls_iso8859_1 nls_utf8"
guest=$cache/$package
if [ "$(cat "$guest/modules/wanted" 2>/dev/null)" != "$wanted" ]; then
    rm -rf "$guest"
    work=$(mktemp -d "$cache/unpack.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get download -q -o APT::Sandbox::User=root "$package" >&2) ||
        cannot "apt-get download $package failed"
    # Only the kernel and the folders the wanted modules and theirs come from are unpacked.
    mkdir "$work/root"
    dpkg-deb --fsys-tarfile "$work"/*.deb |
        tar -x -C "$work/root" --wildcards './boot/vmlinuz-*' "*/modules/$version/modules.builtin" \
            "*/modules/$version/kernel/"{fs,net/9p,drivers/virtio,drivers/block,lib,crypto}/'*'
    modules=$(dirname "$(find "$work/root" -name modules.builtin)")
    mkdir -p "$work/guest/modules"

    # Each module after those it depends on; Debian 6.1 ships them uncompressed. crc32c_generic
    # is wanted as ext4 and jbd2 ask the crypto layer for crc32c, and the guest has no module
    # loader to find it; nls_ascii is vfat's default character set.
    declare -A path_of loaded
    while IFS= read -r file; do
        name=$(basename "$file" .ko)
        path_of[${name//-/_}]=$file
    done < <(find "$modules/kernel" -name '*.ko')
    order=()
    add_module() {
        local name=${1//-/_}
        [ -z "${loaded[$name]:-}" ] || return 0
        loaded[$name]=1
        local file=${path_of[$name]:-}
        if [ -z "$file" ]; then
            grep -q -e "/$1.ko$" -e "/$name.ko$" "$modules/modules.builtin" && return 0
            echo "prepare-guest: module $1 is neither in $package nor built in" >&2
            exit 1
        fi
        local depends
        depends=$(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | head -n 1)
        for dependency in ${depends//,/ }; do add_module "$dependency"; done
        cp "$file" "$work/guest/modules/$name.ko"
        order+=("$name")
    }
    for module in $wanted; do add_module "$module"; done
    printf '%s\n' "${order[@]}" >"$work/guest/modules/order"
    echo "$wanted" >"$work/guest/modules/wanted"
    cp "$work/root/boot/vmlinuz-$version" "$work/guest/vmlinuz"
    mv "$work/guest" "$guest"
    rm -rf "$work"
    trap - EXIT
fi

# The initramfs is made anew each time, so that it always carries this tree's init and runner.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,host}
cp "$busybox" "$root/bin/busybox"
cp "$here/init" "$root/init"
cp "$here/run-cases.sh" "$root/run-cases.sh"
chmod 755 "$root/init"
cp -r "$guest/modules" "$root/modules"

(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) >"$guest/initramfs.img.new"
mv "$guest/initramfs.img.new" "$guest/initramfs.img"
echo "$guest"
