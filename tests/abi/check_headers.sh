#!/usr/bin/env bash
# Every public header compiles on its own, and twice in a row, as strict
# C99, C11 and C++ (11, 17, 20) with every warning an error: a caller may
# include any one header first, in any of these languages.
# Usage: check_headers.sh INCLUDE_DIR "C compilers" "C++ compilers" [extra -I flags...]
set -euo pipefail
inc=$1
ccs=$2
cxxs=$3
shift 3
extra=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
count=0
headers=$(cd "$inc" && ls quoncore.h quoncore/*.h)
for h in $headers; do
  printf '#include <%s>\n#include <%s>\nint main(void) { return 0; }\n' "$h" "$h" > "$work/t.c"
  cp "$work/t.c" "$work/t.cpp"
  for cc in $ccs; do
    for std in c99 c11; do
      count=$((count + 1))
      if ! out=$("$cc" -std=$std -pedantic -Wall -Wextra -Werror -I"$inc" "${extra[@]}" -c "$work/t.c" -o "$work/t.o" 2>&1); then
        echo "FAIL: $h with $cc -std=$std"; echo "$out" | head -5; fail=1
      fi
    done
  done
  for cxx in $cxxs; do
    for std in c++11 c++17 c++20; do
      count=$((count + 1))
      if ! out=$("$cxx" -std=$std -pedantic -Wall -Wextra -Werror -I"$inc" "${extra[@]}" -c "$work/t.cpp" -o "$work/t.o" 2>&1); then
        echo "FAIL: $h with $cxx -std=$std"; echo "$out" | head -5; fail=1
      fi
    done
  done
done
[[ $fail -eq 0 ]] && echo "headers self-contained: $(echo "$headers" | wc -w) headers, $count compilations"
exit $fail
