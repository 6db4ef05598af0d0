#!/usr/bin/env bash
# Builds the Debian package from the build folder's binaries and checks it: control fields,
# contents and permissions, the unit text, stripped binaries with their symbols in the debug
# package, and what the maintainer scripts do (run against stand-ins of the system's commands, so
# nothing on this machine changes).
set -euo pipefail
source_dir=${1:?usage: check_package.sh SOURCE_DIR BUILD_DIR}
build_dir=${2:?usage: check_package.sh SOURCE_DIR BUILD_DIR}

work=$(mktemp -d /tmp/zk-package-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect NAME EXPECTED ACTUAL
expect() {
  [[ $2 == "$3" ]] || fail "$1"$'\n'"expected:"$'\n'"$2"$'\n'"actual:"$'\n'"$3"
}

ZK_BUILD_DIR=$build_dir "$source_dir/scripts/package" --no-build "$work/out" >/dev/null
deb=$(echo "$work"/out/zerkiosk_*_amd64.deb)
dbgsym=$(echo "$work"/out/zerkiosk-dbgsym_*_amd64.deb)
[[ -f $deb && -f $dbgsym ]] || {
  echo "FAIL: no packages in $work/out" >&2
  exit 1
}
version=$(dpkg-deb --field "$deb" Version)
expect "package name" "zerkiosk_${version}_amd64.deb" "$(basename "$deb")"
expect "version" "1.0.3.80" "$version"

# Control fields and maintainer scripts (an executable script shows a "*").
info=$(dpkg-deb --info "$deb")
for script in postinst prerm postrm; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script +#!/bin/sh$" <<<"$info" ||
    fail "$script missing or not executable"$'\n'"$info"
done
expect "package field" zerkiosk "$(dpkg-deb --field "$deb" Package)"
expect "architecture" amd64 "$(dpkg-deb --field "$deb" Architecture)"
depends=$(dpkg-deb --field "$deb" Depends)
for dependency in adduser init-system-helpers libc6 libcurl4 libsqlite3-0 zlib1g; do
  [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "Depends lacks $dependency: $depends"
done
expect "debug package depends on its version" "zerkiosk (= $version)" \
  "$(dpkg-deb --field "$dbgsym" Depends)"

# Contents: every path with its mode and owner, nothing else.
listing() { dpkg-deb --contents "$1" | awk '{print $1, $2, $6}'; }
expect "contents" "drwxr-xr-x root/root ./
drwxr-xr-x root/root ./lib/
drwxr-xr-x root/root ./lib/systemd/
drwxr-xr-x root/root ./lib/systemd/system/
-rw-r--r-- root/root ./lib/systemd/system/ZerovaKioskService.service
drwxr-xr-x root/root ./opt/
drwxr-xr-x root/root ./opt/zerkiosk/
-rwxr-xr-x root/root ./opt/zerkiosk/zerkiosk
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/zerkiosk-settings" "$(listing "$deb")"

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -x "$dbgsym" "$work/debug"
expect "unit file is the one install writes" \
  "$("$build_dir/zerkiosk-unit-file" /opt/zerkiosk/zerkiosk)" \
  "$(cat "$work/root/lib/systemd/system/ZerovaKioskService.service")"

# Stripped binaries; their symbols under their build id in the debug package.
debug_files=()
for binary in opt/zerkiosk/zerkiosk usr/bin/zerkiosk-settings; do
  sections=$(readelf -S --wide "$work/root/$binary")
  ! grep -q ' \.debug_' <<<"$sections" || fail "$binary still has debug sections"
  grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$binary has no debug link"
  id=$(readelf -n "$work/root/$binary" | sed -n 's/^ *Build ID: *//p')
  symbols=usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  debug_files+=("-rw-r--r-- root/root ./$symbols")
  if [[ -f $work/debug/$symbols ]]; then
    [[ $(readelf -S --wide "$work/debug/$symbols" 2>/dev/null) == *" .debug_info "* ]] ||
      fail "$symbols has no debug information"
  else
    fail "no symbols for $binary at $symbols"
  fi
done
actual_debug=$(listing "$dbgsym" | grep '^-')
expect "debug package files" "$(printf '%s\n' "${debug_files[@]}" | sort -k3)" \
  "$(sort -k3 <<<"$actual_debug")"

# The stripped kiosk still runs.
kiosk_env=(HOME="$work" PROGRAMDATA="$work/pd" APPDATA="$work/ad" LOCALAPPDATA="$work/lad")
printed=$(env "${kiosk_env[@]}" "$work/root/opt/zerkiosk/zerkiosk" version)
[[ $printed == *'"version": "zervo.'* ]] || fail "the packaged kiosk printed no version: $printed"

# Settings written as root (as an installer does) stay the service account's, the owner of the
# state folder: the account reads them back. A store the account cannot read is no empty value:
# `get` fails saying so, and the kiosk started as the account logs it. Needs root; the account is
# played by nobody, in a folder it can reach ($work is root's alone).
if [[ $(id -u) == 0 ]]; then
  state=$(mktemp -d /tmp/zk-package-state.XXXXXX)
  trap 'rm -rf "$work" "$state"' EXIT
  chmod 0755 "$state"
  install -m 0755 "$work/root/usr/bin/zerkiosk-settings" "$work/root/opt/zerkiosk/zerkiosk" "$state/"
  install -d -o nobody -g nogroup -m 0700 "$state/lib" "$state/data"
  as_account() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
  # The programs below change their user (the settings tool gives the store to the folder's
  # owner), after which LeakSanitizer, in a sanitized build, cannot stop their threads at exit.
  export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
  ZERKIOSK_REGISTRY=$state/lib/registry.db "$state/zerkiosk-settings" set kioskSettings KioskNumber K012
  expect "a store written as root" "nobody nogroup 600" \
    "$(stat -c '%U %G %a' "$state/lib/registry.db")"
  expect "the account reads what root wrote" K012 \
    "$(ZERKIOSK_REGISTRY=$state/lib/registry.db as_account "$state/zerkiosk-settings" get kioskSettings KioskNumber)"

  install -d -m 0755 "$state/root"
  ZERKIOSK_REGISTRY=$state/root/registry.db "$state/zerkiosk-settings" set kioskSettings KioskNumber K012
  expect "a store in root's folder" "root root 600" "$(stat -c '%U %G %a' "$state/root/registry.db")"
  if output=$(ZERKIOSK_REGISTRY=$state/root/registry.db as_account "$state/zerkiosk-settings" \
    get kioskSettings KioskNumber 2>&1); then
    fail "get of a store the account cannot read succeeded: $output"
  fi
  [[ $output == "zerkiosk-settings: cannot read $state/root/registry.db: "* ]] ||
    fail "get of a store the account cannot read said: $output"

  # The kiosk cannot listen on port 1 as the account and stays up without a listener: stopped after
  # its start-up lines.
  ZERKIOSK_REGISTRY=$state/root/registry.db ZERKIOSK_JOURNAL=$state/data/journal.db \
    ZERKIOSK_LISTEN=127.0.0.1:1 HOME=$state/data PROGRAMDATA=$state/data APPDATA=$state/data \
    LOCALAPPDATA=$state/data as_account timeout 10 "$state/zerkiosk" >"$state/data/out" 2>&1 || true
  log=$state/data/ZerovaKiosk/ZervoService/log/zerkiosk.log
  grep -q "Settings store cannot be used, every setting reads as empty: $state/root/registry.db: " \
    "$log" "$state/data/out" || fail "the kiosk did not log the store it cannot use: $(cat "$state/data/out")"
fi

# The maintainer scripts, with every command they run replaced by a stand-in that records its
# arguments. `getent` finds the account when STUB_ACCOUNT is 0, `dpkg-statoverride --list` an
# override when STUB_LISTED is 0; neither by default.
stubs=$work/stubs
mkdir -p "$stubs"
for command in getent adduser install dpkg-statoverride deb-systemd-helper deb-systemd-invoke \
  systemctl rm; do
  cat >"$stubs/$command" <<STUB
#!/bin/sh
echo "$command \$*" >>"\$STUB_LOG"
case "$command \$1" in
  "getent "*) exit "\${STUB_ACCOUNT:-2}" ;;
  "dpkg-statoverride --list") exit "\${STUB_LISTED:-1}" ;;
esac
exit 0
STUB
  chmod +x "$stubs/$command"
done
dpkg-deb --control "$deb" "$work/control"
# run_script SCRIPT ARGS...: the commands it ran, one per line.
run_script() {
  local script=$1
  shift
  : >"$work/calls"
  STUB_LOG=$work/calls PATH=$stubs /bin/sh "$work/control/$script" "$@" ||
    fail "$script $* ended with status $?"
  cat "$work/calls"
}
# Lines only a machine running systemd gets, each after a line break.
on_systemd() {
  if [[ -d /run/systemd/system ]]; then printf '\n%s' "$@"; fi
}
reload=""
[[ ! -d /run/systemd/system ]] || reload=$'systemctl --system daemon-reload\n'
unit=ZerovaKioskService.service
enable="deb-systemd-helper unmask $unit
deb-systemd-helper --quiet was-enabled $unit
deb-systemd-helper enable $unit"

expect "postinst on install" "getent passwd zerkiosk
adduser --system --group --quiet --home /var/lib/zerkiosk --no-create-home --shell /usr/sbin/nologin zerkiosk
install -d -o zerkiosk -g zerkiosk -m 0700 /var/lib/zerkiosk
dpkg-statoverride --list /opt/zerkiosk
dpkg-statoverride --update --add zerkiosk zerkiosk 0755 /opt/zerkiosk
dpkg-statoverride --list /opt/zerkiosk/zerkiosk
dpkg-statoverride --update --add zerkiosk zerkiosk 0755 /opt/zerkiosk/zerkiosk
$enable$(on_systemd "systemctl --system daemon-reload" "deb-systemd-invoke start $unit")" \
  "$(run_script postinst configure)"

expect "postinst on upgrade" "getent passwd zerkiosk
install -d -o zerkiosk -g zerkiosk -m 0700 /var/lib/zerkiosk
dpkg-statoverride --list /opt/zerkiosk
dpkg-statoverride --list /opt/zerkiosk/zerkiosk
$enable$(on_systemd "systemctl --system daemon-reload" "deb-systemd-invoke restart $unit")" \
  "$(STUB_ACCOUNT=0 STUB_LISTED=0 run_script postinst configure 1.0.3.79)"

expect "prerm on remove" "${reload:+deb-systemd-invoke stop $unit}" "$(run_script prerm remove)"
expect "prerm on upgrade" "" "$(run_script prerm upgrade 1.0.3.81)"

# A plain remove keeps the state folder; a purge deletes it.
expect "postrm on remove" "${reload}deb-systemd-helper mask $unit" "$(run_script postrm remove)"
expect "postrm on purge" "${reload}deb-systemd-helper purge $unit
deb-systemd-helper unmask $unit
dpkg-statoverride --list /opt/zerkiosk/zerkiosk
dpkg-statoverride --remove /opt/zerkiosk/zerkiosk
dpkg-statoverride --list /opt/zerkiosk
dpkg-statoverride --remove /opt/zerkiosk
rm -rf /var/lib/zerkiosk /opt/zerkiosk" "$(STUB_LISTED=0 run_script postrm purge)"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package: $(basename "$deb") and $(basename "$dbgsym") pass"
