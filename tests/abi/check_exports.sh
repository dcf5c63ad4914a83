#!/usr/bin/env bash
# Every dynamic symbol the library defines must belong to the interface, and
# the soname must be libquoncore.so.7.
set -euo pipefail
# No grep -q after a pipe: its early exit fails the writer with SIGPIPE under pipefail.
lib=$1
soname=$2
[[ "$soname" == "libquoncore.so.7" ]] || { echo "soname is $soname"; exit 1; }
readelf -d "$lib" | grep 'Library soname: \[libquoncore.so.7\]' >/dev/null || { echo "no soname in $lib"; exit 1; }
bad=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' |
  grep -v -E '^(QLIBC[A-Za-z0-9_]*|QUONI[A-Za-z0-9_]*|quonerrno|pucollSysCollator|reallocf|dbopen|t1|t2|t3|deck|buf|QUONCORE_7)$' || true)
if [[ -n "$bad" ]]; then
  echo "symbols exported beyond the interface:"
  echo "$bad"
  exit 1
fi
nm -D --defined-only "$lib" | grep ' QLIBCErrGet@@QUONCORE_7$' >/dev/null || { echo "QLIBCErrGet missing"; exit 1; }
echo "exports ok"
