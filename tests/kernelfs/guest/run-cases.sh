#!/bin/bash
# Runs every case of RESULTS/plan on the guest's own file system drivers, one card after another:
# mounts the card, runs vexlorn-cli on it, ejects it and mounts it again when the program asks,
# answers, and leaves per case NAME.json (standard output), NAME.err (standard error) and, last,
# NAME.outcome in RESULTS (what became of the card, the exit status, the room the file system
# offered before the run, the time taken). A quick check's case puts a file of the user's on the
# card first and tells afterwards whether it reads back the same and the card is mounted again.
#
# plan: the program's path, the re-insertion question, then one line per case:
#   NAME <tab> FILE_SYSTEM_TYPE <tab> DISK_SERIAL <tab> full|quick
set -uo pipefail
results=$1
card=/run/vexlorn/card
export TMPDIR=/run/vexlorn/tmp
# A card that never lets the program end must not hold the others up for ever.
case_limit_seconds=900

{
    IFS= read -r program
    IFS= read -r question
    cases=()
    while IFS=$'\t' read -r name type serial mode; do
        cases+=("$name"$'\t'"$type"$'\t'"$serial"$'\t'"$mode")
    done
} <"$results/plan"

disk_with_serial() {
    for block in /sys/block/vd*; do
        if [ "$(cat "$block/serial" 2>/dev/null)" = "$1" ]; then
            echo "/dev/${block##*/}"
            return 0
        fi
    done
    return 1
}

mount_card() {
    local options=nosuid,nodev
    [ "$2" = ext4 ] && options+=,errors=remount-ro
    mount -t "$2" -o "$options" "$1" "$card" 2>>"$3"
}

yes_no() { if "$@"; then echo yes; else echo no; fi; }

now() { date +%s.%N; }

mkdir -p "$card"
for entry in "${cases[@]}"; do
    IFS=$'\t' read -r name type serial mode <<<"$entry"
    echo "vexlorn-guest: case $name"
    out=$results/$name.json
    err=$results/$name.err
    : >"$out"
    : >"$err"
    mounted=no questions=0 ejected=no remounted=no status=-1 free=0 intact=- journalsLeft=-
    start=$(now)
    disk=$(disk_with_serial "$serial") || echo "no disk with serial $serial" >>"$err"
    if [ -n "$disk" ] && [ "$mode" = quick ] && mount_card "$disk" "$type" "$err"; then
        mounted=yes
        free=$(($(stat -f -c '%a * %S' "$card")))
        journals=$TMPDIR/journals-$name
        head -c $((4 << 20)) /dev/urandom >"$card/photo.jpg"
        (cd "$card" && sha256sum photo.jpg) >"$TMPDIR/photo.sha"
        sync
        VEXLORN_JOURNAL_DIR=$journals timeout -s KILL "$case_limit_seconds" \
            "$program" --quick --json --allow-non-removable "$card" </dev/null >"$out" 2>>"$err"
        status=$?
        remounted=$(yes_no mountpoint -q "$card")
        # What the page cache holds of the file is not what the card holds.
        umount "$card" 2>>"$err"
        sync
        echo 3 >/proc/sys/vm/drop_caches
        if mount_card "$disk" "$type" "$err"; then
            intact=$(yes_no sh -c "cd '$card' && sha256sum --quiet -c '$TMPDIR/photo.sha'" 2>>"$err")
            umount "$card" 2>/dev/null
        fi
        journalsLeft=$(find "$journals" -type f 2>/dev/null | wc -l)
    elif [ -n "$disk" ] && mount_card "$disk" "$type" "$err"; then
        mounted=yes
        free=$(($(stat -f -c '%a * %S' "$card")))
        answer=$TMPDIR/answer
        rm -f "$answer"
        mkfifo "$answer"
        exec 3<>"$answer"
        timeout -s KILL "$case_limit_seconds" \
            "$program" --json --allow-non-removable "$card" <"$answer" >"$out" 2>>"$err" &
        pid=$!
        # The first question: the card is ejected and put back. Asked again, the program did
        # not find it back; its user then says it will not come back.
        while kill -0 "$pid" 2>/dev/null; do
            count=$(grep -oF -- "$question" "$err" | wc -l)
            if [ "$count" -gt "$questions" ]; then
                if [ "$questions" -eq 0 ]; then
                    ejected=$(yes_no umount "$card")
                    sync
                    echo 3 >/proc/sys/vm/drop_caches
                    [ "$ejected" = yes ] && remounted=$(yes_no mount_card "$disk" "$type" "$err")
                    # Answered whether or not the card came back, as its user would.
                    echo >&3
                else
                    echo n >&3
                fi
                questions=$((questions + 1))
            fi
            sleep 0.2
        done
        wait "$pid"
        status=$?
        exec 3>&-
        umount "$card" 2>/dev/null
    fi
    end=$(now)
    {
        echo "mounted=$mounted"
        echo "questions=$questions"
        echo "ejected=$ejected"
        echo "remounted=$remounted"
        echo "status=$status"
        echo "freeBytes=$free"
        echo "intact=$intact"
        echo "journalsLeft=$journalsLeft"
        echo "seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')"
    } >"$results/$name.outcome.new"
    mv "$results/$name.outcome.new" "$results/$name.outcome"
    sync
done
