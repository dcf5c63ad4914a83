#!/usr/bin/env bash
# The shared object exports exactly the interface listed in
# src/libquoncore.exports (name@@version), no more and no less, and its
# soname is libquoncore.so.7.
set -euo pipefail
# No grep -q after a pipe: its early exit fails the writer with SIGPIPE under pipefail.
lib=$1
soname=$2
list=$3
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
[[ $status -eq 0 ]] && echo "exports ok ($(echo "$have" | wc -l) names)"
exit $status
