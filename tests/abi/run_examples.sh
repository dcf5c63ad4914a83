#!/usr/bin/env bash
# Runs each program given (the manual pages' examples) in the sandbox, with
# the lock directory the library expects; fails unless every one exits 0.
set -uo pipefail
mkdir -p /run/zuzurar/lock
status=0
for prog in "$@"; do
  out=$("$prog" 2>&1)
  rc=$?
  if [[ $rc -ne 0 ]]; then
    echo "$(basename "$prog") exited $rc:"
    echo "$out"
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "$# manual page examples compiled and ran"
exit $status
