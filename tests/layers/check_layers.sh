#!/usr/bin/env bash
# Fails when a source folder includes a folder it may not use (the README's "Source layout").
set -euo pipefail
root=${1:?usage: check_layers.sh SOURCE_DIR}

declare -A allowed=(
  [core]=""
  [log]="core"
  [http]="core"
  [template]="core"
  [settings]="core log"
  [peers]="core log http settings"
  [update]="core log http settings peers"
  [sale]="core log http settings peers"
  [kiosk]="core log http settings peers sale"
  [zerova]="core log http settings peers sale kiosk"
  [partners]="core log http settings peers sale kiosk zerova"
  [app]="core log http template settings peers update sale kiosk zerova partners"
  [host]="core log settings update app"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$root/src/$folder" ] || continue
  while IFS=: read -r file used; do
    [ "$used" = "$folder" ] && continue
    case " ${allowed[$folder]} " in *" $used "*) continue ;; esac
    echo "$file includes $used/, which src/$folder may not use"
    status=1
  done < <(grep -rHoE '^#include "[a-z_]+/' "$root/src/$folder" | sed -E 's#^([^:]+):\#include "([a-z_]+)/#\1:\2#')
done
exit $status
