#!/usr/bin/env bash
# Fails when a source folder includes a folder it may not use (the README's "Source layout"), and
# when a folder of src/ is missing from the map below, so a new folder cannot escape the check.
# Every include of a project folder counts: quoted or angled, indented or not.
set -euo pipefail
root=${1:?usage: check_layers.sh SOURCE_DIR}

declare -A allowed=(
  [src/core]=""
  [src/log]="core"
  [src/http]="core"
  [src/template]="core"
  [src/settings]="core log"
  [src/peers]="core log http settings"
  [src/update]="core log http settings peers"
  [src/sale]="core log http settings peers"
  [src/kiosk]="core log http settings peers sale"
  [src/zerova]="core log http settings peers sale kiosk"
  [src/partners]="core log http settings peers sale kiosk zerova"
  [src/app]="core log http template settings peers update sale kiosk zerova partners"
  [src/host]="core log settings update app"
  [sim]="core http sim"
  [tools]="core log http settings peers update sale"
)

status=0
fail() {
  echo "$1"
  status=1
}

# An include names a project folder when it starts with a folder of the map or of src/.
project=()
for folder in "${!allowed[@]}" "$root"/src/*/; do project+=("$(basename "$folder")"); done

for dir in "$root"/src/*/; do
  [ -n "${allowed[src/$(basename "$dir")]+set}" ] ||
    fail "src/$(basename "$dir") is not in the layer map of $0: add it with the folders it may use"
done

include_pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($(
  IFS='|'
  echo "${project[*]}"
))/"
for folder in "${!allowed[@]}"; do
  [ -d "$root/$folder" ] || continue
  own=$(basename "$folder")
  while IFS=: read -r file used; do
    [ "$used" = "$own" ] && continue
    case " ${allowed[$folder]} " in *" $used "*) continue ;; esac
    fail "$file includes $used/, which $folder may not use"
  done < <(grep -rHoE "$include_pattern" --include='*.cpp' --include='*.hpp' --include='*.h' \
    "$root/$folder" | sed -E 's#^([^:]+):.*[<"]([a-z_]+)/$#\1:\2#')
done
exit $status
