#!/usr/bin/env bash
# Times vexlorn-cli's write and verify passes on a RAM-backed medium (a loop-mounted image in
# /dev/shm, as root; FAT32 as on cards where the kernel has it, else ext4) against dd with the same
# 256-byte requests (the limit of one request per block), dd bs=1M (the medium's own limit) and,
# where installed, f3write/f3read. Every contender runs once per round on a freshly made medium,
# in turn (vexlorn-cli, dd, dd, f3, vexlorn-cli, dd, ...), so that the load of a busy machine,
# which changes over minutes, weighs on all of them alike; the table shows each pass's median and
# the ratios of medians. Prints figures; it never passes or fails.
#
#   bash bench/passes.sh [BUILD_DIR] [MEDIUM_MIB] [ROUNDS]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/plain}
size_mib=${2:-2048}
rounds=${3:-3}
cli=$build/cli/vexlorn-cli
[ "$(id -u)" -eq 0 ] || { echo "bench/passes.sh needs root (loop devices, drop_caches)"; exit 0; }
[ -x "$cli" ] || { echo "build vexlorn-cli first: $cli"; exit 0; }
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "ROUNDS must be a whole number of at least 1"; exit 0; }
fstype=ext4
if grep -qw vfat /proc/filesystems || modprobe vfat 2>/dev/null; then
    fstype=vfat
    command -v mkfs.vfat >/dev/null || "$top/tools/install-packages.sh" dosfstools >/dev/null
fi

work=$(mktemp -d /dev/shm/vexlorn-bench-XXXXXX)
mnt=$work/mnt
mkdir "$mnt"
image=$work/medium.img
loop=
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt"
    [ -n "$loop" ] && losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT

# Makes the medium afresh and mounts it at $mnt; on failure says why and ends the benchmark.
fresh_medium() {
    mountpoint -q "$mnt" && umount "$mnt"
    [ -n "$loop" ] && losetup -d "$loop"
    loop=
    rm -f "$image"
    truncate -s "${size_mib}M" "$image" || { echo "cannot make the image"; exit 0; }
    if [ "$fstype" = vfat ]; then
        mkfs.vfat -F 32 "$image" >/dev/null
    else
        mkfs.ext4 -q -F -m 0 "$image"
    fi || { echo "cannot format the image as $fstype"; exit 0; }
    loop=$(losetup --find --show "$image") || { echo "no loop device"; exit 0; }
    mount -t "$fstype" "$loop" "$mnt" || { echo "cannot mount the image"; exit 0; }
}

drop_caches() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
}

# Per pass, one figure per run, space-separated: MB/s and CPU seconds per GiB ("-" where unknown).
declare -A rates cpu_per_gib
passes=()

# record PASS SECONDS BYTES CPU_SECONDS
record() {
    local pass=$1 seconds=$2 bytes=$3 cpu=$4
    [ -n "${rates[$pass]+set}" ] || passes+=("$pass")
    rates[$pass]+=" $(awk -v b="$bytes" -v s="$seconds" 'BEGIN {
        printf "%.1f", (s > 0 ? b / 1e6 / s : 0) }')"
    cpu_per_gib[$pass]+=" $(awk -v b="$bytes" -v c="$cpu" 'BEGIN {
        if (c == "-" || b <= 0) print "-"; else printf "%.2f", c / (b / 1073741824) }')"
}

# timed COMMAND...: runs it with its output dropped and prints "SECONDS CPU_SECONDS".
timed() {
    /usr/bin/time -o "$work/time" -f "%e %U %S" "$@" >/dev/null 2>&1
    awk '{printf "%s %.2f\n", $1, $2 + $3}' "$work/time"
}

# record_timed PASS FILE COMMAND...: times the command and records it against FILE's size.
record_timed() {
    local pass=$1 file=$2
    shift 2
    local figures
    figures=$(timed "$@")
    record "$pass" "${figures% *}" "$(stat -c %s "$file" 2>/dev/null || echo 0)" "${figures#* }"
}

run_vexlorn() {
    fresh_medium
    local out written bytes cpu
    out=$(/usr/bin/time -o "$work/time" -f "%U %S" \
        "$cli" --no-prompt --allow-non-removable "$mnt" 2>&1)
    grep -q "一切正常" <<<"$out" ||
        echo "note: vexlorn-cli did not give the sound verdict on the bench medium"
    written=$(sed -n 's/^.*写入数据大小：\([0-9.]*\)G.*$/\1/p' <<<"$out" | tail -n 1)
    bytes=$(awk -v g="${written:-0}" 'BEGIN {printf "%d", g * 1073741824}')
    # The process's CPU time covers both passes; each is given half of it.
    cpu=$(awk '{printf "%.2f", ($1 + $2) / 2}' "$work/time")
    record "vexlorn-cli write" "$(sed -n 's/^写入用时 \([0-9.]*\) 秒.*/\1/p' <<<"$out")" "$bytes" "$cpu"
    record "vexlorn-cli verify" "$(sed -n 's/^校验用时 \([0-9.]*\) 秒.*/\1/p' <<<"$out")" "$bytes" "$cpu"
}

run_dd() {
    local bs=$1
    fresh_medium
    record_timed "dd write bs=$bs" "$mnt/dd.bin" \
        sh -c "dd if=/dev/zero of='$mnt/dd.bin' bs=$bs; sync"
    drop_caches
    record_timed "dd read bs=$bs" "$mnt/dd.bin" dd if="$mnt/dd.bin" of=/dev/null bs="$bs"
}

run_f3() {
    fresh_medium
    local figures bytes
    figures=$(timed sh -c "f3write '$mnt'; sync")
    bytes=$(du -sb "$mnt" | cut -f1)
    record f3write "${figures% *}" "$bytes" "${figures#* }"
    drop_caches
    figures=$(timed f3read "$mnt")
    record f3read "${figures% *}" "$bytes" "${figures#* }"
}

contenders=(run_vexlorn "run_dd 256" "run_dd 1M")
command -v f3write >/dev/null && command -v f3read >/dev/null && contenders+=(run_f3)

echo "medium: ${size_mib} MiB $fstype image in /dev/shm on $(uname -r), $(nproc) cores;" \
    "$rounds rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; round++)); do
    echo "round $round of $rounds"
    for contender in "${contenders[@]}"; do
        $contender
    done
done

# median FIGURE...: the middle one, or the mean of the middle two; "-" where none is known.
median() {
    printf '%s\n' "$@" | grep -v '^-$' | sort -g |
        awk '{ v[NR] = $1 } END {
            if (NR == 0) print "-"
            else if (NR % 2) print v[(NR + 1) / 2]
            else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A median_rate
printf '\n%-20s %12s %22s %16s\n' "pass" "median MB/s" "each run, MB/s" "CPU s/GiB"
for pass in "${passes[@]}"; do
    # shellcheck disable=SC2086  # the figures are one word each
    median_rate[$pass]=$(median ${rates[$pass]})
    # shellcheck disable=SC2086
    printf '%-20s %12s %22s %16s\n' "$pass" "${median_rate[$pass]}" "${rates[$pass]# }" \
        "$(median ${cpu_per_gib[$pass]})"
done
echo "(vexlorn-cli's CPU time is its whole run's, half given to each pass)"

echo
ratio() {  # PASS REFERENCE
    [ -n "${median_rate[$2]:-}" ] || return 0
    awk -v a="${median_rate[$1]}" -v b="${median_rate[$2]}" -v n1="$1" -v n2="$2" 'BEGIN {
        if (b > 0) printf "%-20s / %-16s %6.2f x\n", n1, n2, a / b }'
}
for reference in "dd write bs=256" "dd write bs=1M" f3write; do
    ratio "vexlorn-cli write" "$reference"
done
for reference in "dd read bs=256" "dd read bs=1M" f3read; do
    ratio "vexlorn-cli verify" "$reference"
done
