#!/usr/bin/env bash
# What the write pass's read-back checkpoints and its flush at each stretch's end cost on a real
# file system in memory and on a card as slow as a real one, with the write stretches' speeds each
# variant measured, and how soon the checkpoints stop the write pass on simulated counterfeits.
# Prints tables; it never passes or fails. About 25 minutes with the defaults on 2 cores.
#
#   bash bench/checkpoints.sh [BUILD_DIR] [MEDIUM_MIB] [ROUNDS] [DIR] [CARD_MIB] [CARD_ROUNDS]
# Without DIR (and as root) the in-memory cost is measured on an ext4 image of MEDIUM_MIB in
# /dev/shm, loop-mounted here; with DIR on that directory, which should be a small file system of
# its own. The card's cost is measured (as root) on an honest faulty card of CARD_MIB with ext4,
# writing 20 MB/s and reading 40 MB/s; it needs throttled_checkpoint_bench, which is built with
# the tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/plain}
size_mib=${2:-2048}
rounds=${3:-7}
dir=${4:-}
card_mib=${5:-1024}
card_rounds=${6:-3}
bench=$build/bench/checkpoint_bench
card_bench=$build/bench/throttled_checkpoint_bench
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

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "write pass with and without checkpoints, interleaved, $rounds rounds"
"$bench" cost "$dir" "$rounds"

echo
echo "write pass with and without a flush at each stretch's end, interleaved, $rounds rounds"
"$bench" flush "$dir" "$rounds"

for mode in cost flush; do
    echo
    echo "the same ($mode) on a card's speed, $card_rounds rounds"
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: the faulty card needs root"
    elif [ ! -x "$card_bench" ]; then
        echo "skipped: build throttled_checkpoint_bench first: $card_bench"
    else
        "$card_bench" "$card_mib" "$card_rounds" 20 40 "$mode"
    fi
done

echo
echo "simulated counterfeits: where the write pass stopped"
"$bench" reach
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
