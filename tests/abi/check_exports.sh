#!/usr/bin/env bash
# The shared object exports exactly the interface listed in
# src/libquoncore.exports (name@@version), no more and no less, and its
# soname is libquoncore.so.7. The extensions (nodes QUON_EXT_1.0, 1.1) are
# exactly the functions that include/quoncore/ext.h declares.
set -euo pipefail
# No grep -q after a pipe: its early exit fails the writer with SIGPIPE under pipefail.
lib=$1
soname=$2
list=$3
ext_header=$4
[[ "$soname" == "libquoncore.so.7" ]] || { echo "soname is $soname"; exit 1; }
readelf -d "$lib" | grep 'Library soname: \[libquoncore.so.7\]' >/dev/null || { echo "no soname in $lib"; exit 1; }
want=$(grep -v -E '^(#|$)' "$list" | sort -u)
have=$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep '@@' | sort -u)
extra=$(comm -13 <(echo "$want") <(echo "$have"))
missing=$(comm -23 <(echo "$want") <(echo "$have"))
status=0
if [[ -n "$extra" ]]; then
  echo "exported beyond the interface (add to $list if intended):"
  echo "$extra"
  status=1
fi
if [[ -n "$missing" ]]; then
  echo "interface names the library does not export:"
  echo "$missing"
  status=1
fi
# Unversioned definitions would bypass the version script.
loose=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $NF}' | grep -v '@' || true)
if [[ -n "$loose" ]]; then
  echo "unversioned exports:"
  echo "$loose"
  status=1
fi
# Extensions: declared in ext.h (one "QUON_API type QUONName(" line each)
# and listed in QUON_EXT_1.0 or QUON_EXT_1.1, the one set both ways.
declared=$(grep -o -E 'QUON_API[^;(]*[ *]QUON[A-HJ-Z][A-Za-z0-9_]*[[:space:]]*\(' "$ext_header" |
  grep -o -E 'QUON[A-HJ-Z][A-Za-z0-9_]*[[:space:]]*\($' | tr -d ' (' | sort -u || true)
listed=$(echo "$want" | sed -n -E 's/@@QUON_EXT_1\.[01]$//p' | sort -u)
misplaced=$(echo "$want" | grep -E '^QUON[A-HJ-Z]' | grep -v -E '@@QUON_EXT_1\.[01]$' || true)
if [[ "$declared" != "$listed" || -z "$declared" ]]; then
  echo "ext.h declares and $list lists different extensions:"
  diff <(echo "$declared") <(echo "$listed") || true
  status=1
fi
if [[ -n "$misplaced" ]]; then
  echo "extensions outside the nodes QUON_EXT_1.0 and QUON_EXT_1.1:"
  echo "$misplaced"
  status=1
fi
[[ $status -eq 0 ]] && echo "exports ok ($(echo "$have" | wc -l) names)"
exit $status
