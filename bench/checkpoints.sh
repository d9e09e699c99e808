#!/usr/bin/env bash
# What the write pass's read-back checkpoints cost on a real file system, and how soon they stop
# the write pass on simulated counterfeits. Prints tables; it never passes or fails.
#
#   bash bench/checkpoints.sh [BUILD_DIR] [MEDIUM_MIB] [ROUNDS] [DIR]
# Without DIR (and as root) the cost is measured on an ext4 image of MEDIUM_MIB in /dev/shm,
# loop-mounted here; with DIR on that directory, which should be a small file system of its own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/plain}
size_mib=${2:-2048}
rounds=${3:-3}
dir=${4:-}
bench=$build/bench/checkpoint_bench
[ -x "$bench" ] || { echo "build checkpoint_bench first: $bench"; exit 0; }

work=
loop=
cleanup() {
    [ -n "$work" ] && mountpoint -q "$work/mnt" && umount "$work/mnt"
    [ -n "$loop" ] && losetup -d "$loop"
    [ -n "$work" ] && rm -rf "$work"
    return 0
}
trap cleanup EXIT

if [ -z "$dir" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "bench/checkpoints.sh needs root for its ext4 image, or a DIR"; exit 0; }
    work=$(mktemp -d /dev/shm/vexlorn-checkpoints-XXXXXX)
    mkdir "$work/mnt"
    truncate -s "${size_mib}M" "$work/medium.img"
    mkfs.ext4 -q -F -m 0 "$work/medium.img"
    loop=$(losetup --find --show "$work/medium.img")
    mount -t ext4 "$loop" "$work/mnt"
    dir=$work/mnt
    echo "medium: ${size_mib} MiB ext4 image in /dev/shm on $(uname -r), $(nproc) cores"
else
    echo "medium: $dir"
fi

echo
echo "write pass with and without checkpoints, interleaved, $rounds rounds"
"$bench" cost "$dir" "$rounds"
echo
echo "simulated counterfeits: where the write pass stopped"
"$bench" reach
