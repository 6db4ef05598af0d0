#!/usr/bin/env bash
# The layer check catches every way an include can cross a layer: a table of one-file trees, each
# with the line the check must print (or nothing, for a tree it must accept).
set -euo pipefail
check=$(dirname "$0")/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# case FILE LINE EXPECTED: a tree of src/core, src/http and the one FILE holding LINE.
case_() {
  local file=$1 line=$2 expected=$3 tree
  tree=$(mktemp -d "$work/tree.XXXX")
  mkdir -p "$tree/src/core" "$tree/src/http" "$(dirname "$tree/$file")"
  printf '%s\n' "$line" >"$tree/$file"
  local out
  out=$("$check" "$tree" 2>&1) && rc=0 || rc=$?
  if [ -z "$expected" ]; then
    [ "$rc" -eq 0 ] && return
  elif [ "$rc" -ne 0 ] && grep -qF "$expected" <<<"$out"; then
    return
  fi
  echo "FAIL: $file with '$line': exit $rc, printed '$out', expected '${expected:-nothing}'"
  failures=$((failures + 1))
}

case_ src/http/a.cpp '#include "core/x.hpp"' ""
case_ src/http/a.cpp '#include <boost/beast.hpp>' ""
case_ src/core/a.cpp '#include "http/x.hpp"' "includes http/, which src/core may not use"
case_ src/core/a.cpp '#include <http/x.hpp>' "includes http/, which src/core may not use"
case_ src/core/a.hpp '  #  include "http/x.hpp"' "includes http/, which src/core may not use"
case_ sim/a.cpp '#include "zerova/x.hpp"' "includes zerova/, which sim may not use"
case_ tools/t/a.cpp '#include "app/x.hpp"' "includes app/, which tools may not use"
case_ src/metrics/a.cpp '#include "core/x.hpp"' "src/metrics is not in the layer map"

[ "$failures" -eq 0 ] && echo "layer check: every case holds"
exit $((failures > 0))
