#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest: run-under-wine.sh WINE_LOADER PROGRAM [ARG...]
#
# Wine 8's loader now and then dies of SIGSEGV itself as a short program ends (about one run in a
# hundred with other Wine processes busy, after the program had printed its whole, passing
# result). A fault of the program itself never looks like that: Wine catches it and the program
# ends with the exception's code (5 for an access violation), its backtrace on standard error. So
# a run whose loader died of SIGSEGV is Wine's failure, not the program's, and is run again, at
# most twice, saying so on standard error; every other status is the program's own.
set -u
loader=$1
shift
status=0
for attempt in 1 2 3; do
    "$loader" "$@"
    status=$?
    [ "$status" -eq 139 ] || exit "$status"
    echo "run-under-wine.sh: the Wine loader died of SIGSEGV (run $attempt of 3)" >&2
done
exit "$status"
