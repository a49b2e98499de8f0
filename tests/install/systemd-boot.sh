#!/usr/bin/env bash
# The Debian package under a real systemd, driven as an administrator drives it:
#   systemd-boot.sh PACKAGES DAEMONS CACHE WORK
# PACKAGES holds the built rozadezod_*.deb, DAEMONS the example daemons ruvud and
# zolthttpd. A Debian 12 root (debootstrap minbase with systemd, systemd-sysv,
# dbus and man-db, for the units' Documentation=) is kept in CACHE between runs
# and made anew when its recipe changes or it is older than a month; each run boots a copy-on-write layer over it (in WORK)
# with systemd-nspawn, installs the package and the daemons there, and checks
# each step below. Where the container cannot be had (no root, no nspawn or
# debootstrap, no cgroup hierarchy to give it, no Debian mirror, a build chroot
# where it does not boot) the script says why and exits 77: skipped.
#
# The host's /run is never touched: debootstrap and nspawn run with a /run of
# their own, in mount namespaces that also hold their mounts. The host runs no systemd, so
# nspawn is first moved into cgroups of its own, which go again at the end.
# Commands run inside take their arguments as "$1"..., in single quotes on purpose.
# shellcheck disable=SC2016
set -uo pipefail

packages=$1 daemons=$2 cache=$3 work=$4
started=$SECONDS

skip() {
    echo "SKIPPED: $*"
    exit 77
}

[ "$(id -u)" = 0 ] || skip "needs root"
for tool in systemd-nspawn debootstrap nsenter unshare dpkg-deb; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
package=$(find "$packages" -maxdepth 1 -name 'rozadezod_*.deb' | head -n 1)
[ -n "$package" ] || skip "no rozadezod_*.deb in $packages"

# The cgroups that nspawn runs in: a named systemd hierarchy beside cgroup2
# (this kind of host), or cgroup2 alone.
cgroup_name=rozadezod-systemd-boot-$$
if [ -d /sys/fs/cgroup/systemd ] && [ -d /sys/fs/cgroup/unified ]; then
    cgroups="/sys/fs/cgroup/systemd/$cgroup_name /sys/fs/cgroup/unified/$cgroup_name"
elif [ -f /sys/fs/cgroup/cgroup.controllers ]; then
    cgroups="/sys/fs/cgroup/$cgroup_name"
else
    skip "no cgroup hierarchy for the container below /sys/fs/cgroup"
fi

# Runs a command in a mount namespace of its own with an empty /run: what the
# mounts of debootstrap and nspawn note there, and nspawn's own state, stay off
# the host's. -n: the host's /run/mount would get the table of that very mount.
# A prefix, not a function, so that a command run in the background is $!.
with_private_run=(unshare --mount --propagation private -- /bin/sh -c
    'mount -n -t tmpfs -o mode=0755 tmpfs /run && exec "$@"' sh)

# --- The cached root -----------------------------------------------------------

mirror=$(awk '$1 == "URIs:" { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null)
mirror=${mirror:-http://deb.debian.org/debian}
# shellcheck disable=SC2054
debootstrap=(debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,man-db bookworm)
recipe="${debootstrap[*]} ROOT $mirror"
root=$cache/root
if [ "$(cat "$cache/recipe" 2>/dev/null)" != "$recipe" ] || [ -n "$(find "$cache/recipe" -mtime +30 2>/dev/null)" ]; then
    echo "building the root: $recipe"
    rm -rf "$cache" && mkdir -p "$cache"
    if ! "${with_private_run[@]}" "${debootstrap[@]}" "$cache/building" "$mirror" >"$cache/debootstrap.log" 2>&1; then
        tail -n 20 "$cache/debootstrap.log"
        rm -rf "$cache/building"
        skip "debootstrap of Debian 12 from $mirror failed"
    fi
    rm -f "$cache"/building/var/cache/apt/archives/*.deb
    mv "$cache/building" "$root" && echo "$recipe" >"$cache/recipe"
fi
echo "root: $root ($((SECONDS - started)) s)"

# --- What the run installs -----------------------------------------------------

rm -rf "$work" && mkdir -p "$work/upper" "$work/overlay-work" "$work/merged" "$work/payload"
cp "$package" "$work/payload/rozadezod.deb"
cp "$daemons/ruvud" "$daemons/zolthttpd" "$work/payload/"
# The same package at a higher version: what an upgrade installs.
if ! dpkg-deb -R "$package" "$work/repack" || ! sed -i 's/^Version: .*/&+1/' "$work/repack/DEBIAN/control" ||
    ! dpkg-deb --build "$work/repack" "$work/payload/rozadezod-upgraded.deb" >/dev/null; then
    echo "FAILED: repacking $package"
    exit 1
fi
version=$(dpkg-deb --field "$package" Version)

# --- Boot ----------------------------------------------------------------------

nspawn=
shut_down() {
    if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
        # nspawn asks the container's systemd to power off.
        kill -TERM "$nspawn"
        for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$nspawn" 2>/dev/null
    fi
    wait 2>/dev/null
    for cgroup in $cgroups; do
        [ -d "$cgroup" ] || continue
        # Whatever outlived nspawn is the container's: the cgroups are this run's alone.
        # shellcheck disable=SC2046
        kill -KILL $(find "$cgroup" -name cgroup.procs -exec cat {} +) 2>/dev/null
        # Depth first: a cgroup goes only once it is empty.
        for _ in $(seq 50); do
            find "$cgroup" -depth -type d -exec rmdir {} \; 2>/dev/null
            [ -d "$cgroup" ] || break
            sleep 0.1
        done
    done
    rm -rf "$work"
}
trap shut_down EXIT

"${with_private_run[@]}" /bin/bash -c '
    set -e
    base=$1 work=$2 cgroups=$3
    mount -n -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$work/merged"
    cp -a "$work/payload" "$work/merged/root/payload"
    for cgroup in $cgroups; do mkdir -p "$cgroup" && echo $$ >"$cgroup/cgroup.procs"; done
    exec systemd-nspawn -D "$work/merged" -b --register=no --keep-unit --private-network
' boot "$root" "$work" "$cgroups" </dev/null >"$work/boot.log" 2>&1 &
nspawn=$!

container=
for _ in $(seq 100); do
    container=$(pgrep -P "$nspawn" -x systemd | head -n 1)
    [ -n "$container" ] && break
    kill -0 "$nspawn" 2>/dev/null || break
    sleep 0.1
done
[ -n "$container" ] || { tail -n 20 "$work/boot.log"; skip "systemd-nspawn did not start the container"; }

# A command run inside the container, in a clean environment.
inside() {
    nsenter -t "$container" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}

state=$(inside timeout 90 systemctl is-system-running --wait 2>&1)
case $state in
running | degraded) ;;
*) tail -n 20 "$work/boot.log"; skip "the container did not boot: $state" ;;
esac
echo "booted: systemd $(inside systemctl --version | awk 'NR == 1 { print $2 }'), $state ($((SECONDS - started)) s)"

# --- Helpers -------------------------------------------------------------------

failures=0
pass() { echo "ok: $*"; }
failed() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: the command must succeed.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else failed "$what"; fi
}
# Polls COMMAND every 0.2 s until it succeeds or SECONDS have passed.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}
now() { echo "${EPOCHREALTIME/./}"; }
# Milliseconds since a now() value.
since() { echo $((($(now) - $1) / 1000)); }
property() { inside systemctl show -P "$2" "$1.service"; }
has_property() { [ "$(property "$1" "$2")" = "$3" ]; }
daemon_pid() { inside sh -c 'read -r pid rest <"$1" && echo "$pid"' sh "$1" 2>/dev/null; }
# The pids of the processes named NAME in the container.
processes_named() {
    inside sh -c 'for comm in /proc/[0-9]*/comm; do
        read -r name <"$comm" 2>/dev/null && [ "$name" = "$1" ] && { dir=${comm%/comm}; echo "${dir#/proc/}"; }
    done; true' sh "$1"
}
parent_of() { inside awk '{ print $4 }' "/proc/$1/stat" 2>/dev/null; }
alive() { inside test -d "/proc/$1"; }
# The root has no kill program (procps is not in minbase): the shell's own.
send_signal() { inside sh -c 'kill -s "$1" "$2"' sh "$1" "$2"; }
# journal_count IDENTITY PREFIX [MATCH]: lines of IDENTITY that begin with PREFIX.
journal_count() { inside journalctl -q -o cat -t "$1" ${3:+"$3"} 2>/dev/null | grep -c "^$2"; }
drop_in() {   # drop_in UNIT TEXT: replaces the unit's drop-in of this test
    inside mkdir -p "/etc/systemd/system/$1.service.d"
    inside sh -c 'printf "%s\n" "$2" >"/etc/systemd/system/$1.service.d/test.conf"' sh "$1" "$2"
    inside systemctl daemon-reload
}
remove_drop_in() {
    inside rm -rf "/etc/systemd/system/$1.service.d"
    inside systemctl daemon-reload
}
# The unit's supervisor, its daemon and that daemon's pid file answer as one.
supervised() {   # supervised UNIT PIDFILE
    local main daemon
    main=$(property "$1" MainPID) daemon=$(daemon_pid "$2")
    [ "$main" -gt 0 ] && [ -n "$daemon" ] && [ "$(parent_of "$daemon")" = "$main" ] &&
        [ "$(inside cat "/proc/$main/comm")" = rozadezod ] &&
        [ "$(daemon_pid "/run/rozadezod-$1.lock")" = "$main" ]
}

# --- Install -------------------------------------------------------------------

check "dpkg --install $version" inside dpkg --install /root/payload/rozadezod.deb
inside install -m 0755 /root/payload/ruvud /root/payload/zolthttpd /usr/sbin/
complaints=$(inside systemd-analyze verify ruvud.service zolthttpd.service 2>&1)
check "systemd-analyze verify of both units: ${complaints:-no complaint}" test -z "$complaints"

# --- Enable and start ----------------------------------------------------------

check "systemctl enable --now ruvud zolthttpd" inside systemctl enable --now ruvud zolthttpd
for unit in ruvud zolthttpd; do
    check "$unit is active" has_property "$unit" ActiveState active
done
check "ruvud's main process is the supervisor of the daemon in /run/zolt.pid" supervised ruvud /run/zolt.pid
check "zolthttpd's main process is the supervisor of the daemon in /run/zolthttp.pid" \
    supervised zolthttpd /run/zolthttp.pid

# --- A crash of the daemon is the supervisor's to restart ----------------------

main=$(property ruvud MainPID) daemon=$(daemon_pid /run/zolt.pid)
crashed=$(now)
send_signal SEGV "$daemon"
restarted() {
    local next
    next=$(daemon_pid /run/zolt.pid)
    [ -n "$next" ] && [ "$next" != "$daemon" ] && alive "$next"
}
if wait_until 15 restarted; then
    took=$(since "$crashed")
    check "a SIGSEGV of the daemon: restarted after ${took} ms, about 5 s" test "$took" -ge 4500 -a "$took" -le 9000
else
    failed "a SIGSEGV of the daemon: no new daemon within 15 s"
fi
check "the same main process, NRestarts=0, active" \
    test "$(property ruvud MainPID) $(property ruvud NRestarts) $(property ruvud ActiveState)" = "$main 0 active"
check "the new daemon runs under it" supervised ruvud /run/zolt.pid

# --- Reload --------------------------------------------------------------------

main=$(property ruvud MainPID) daemon=$(daemon_pid /run/zolt.pid)
# Lines of this very daemon, so that a new one cannot answer for it.
hangups() { journal_count ruvud "received signal 1 " "_PID=$daemon"; }
reached() { [ "$(hangups)" -gt "$before" ]; }
for action in "systemctl reload ruvud" "systemctl force-reload ruvud" "/etc/init.d/ruvud force-reload" \
              "service ruvud reload"; do
    before=$(hangups)
    # shellcheck disable=SC2086
    if inside $action >"$work/action.log" 2>&1; then
        check "$action: SIGHUP reached the daemon" wait_until 5 reached
    else
        failed "$action: $(cat "$work/action.log")"
    fi
    check "$action: the same supervisor and daemon" \
        test "$(property ruvud MainPID) $(daemon_pid /run/zolt.pid)" = "$main $daemon"
done

# --- Stop of a crash loop ------------------------------------------------------

drop_in zolthttpd "[Service]
Environment=ZOLT_EXAMPLE_PLAN=crash:11@0 ZOLT_EXAMPLE_COUNTER=/run/zolthttpd-loop.starts"
inside systemctl restart zolthttpd
looping() { [ "$(journal_count rozadezod "zolthttpd(.*) killed, signal = 11")" -ge 1 ]; }
if wait_until 10 looping; then
    stopping=$(now)
    check "systemctl stop of the crash loop" inside systemctl stop zolthttpd
    took=$(since "$stopping")
    check "stopped in ${took} ms" test "$took" -lt 3000
    check "zolthttpd is inactive, result success" \
        test "$(property zolthttpd ActiveState) $(property zolthttpd Result)" = "inactive success"
    check "no supervisor or daemon of zolthttpd left" test -z "$(processes_named zolthttpd)" -a \
        "$(inside rozadezod --status zolthttpd)" = "zolthttpd is not running"
else
    failed "zolthttpd did not crash as planned"
fi

# --- The monitor's own exit statuses are final -----------------------------------

# A restart systemd schedules shows at once, as "activating (auto-restart)".
settled() { [ "$(property zolthttpd ActiveState)" = inactive ] || [ "$(property zolthttpd ActiveState)" = failed ]; }
# Each row: the daemon's plan, a signal for the daemon or -, the supervisor's
# exit status, and the unit's state then. The daemons end well after the start
# has returned, so that the supervisor is the unit's main process by then.
for row in "exit:0@2000 - 0 inactive" "exit:2@2000 - 2 failed" "serve KILL 3 failed"; do
    read -r plan signal status expected <<<"$row"
    what="supervisor status $status (daemon plan $plan)"
    [ "$signal" = - ] || what="supervisor status $status (daemon plan $plan, then SIG$signal)"
    drop_in zolthttpd "[Service]
Environment=ZOLT_EXAMPLE_PLAN=$plan"
    inside systemctl start zolthttpd
    [ "$signal" = - ] || send_signal "$signal" "$(daemon_pid /run/zolthttp.pid)"
    if wait_until 8 settled; then
        check "$what: $expected, not restarted" \
            test "$(property zolthttpd ActiveState) $(property zolthttpd ExecMainStatus)" = "$expected $status"
    else
        failed "$what: $(property zolthttpd ActiveState) ($(property zolthttpd SubState))"
    fi
    inside systemctl reset-failed zolthttpd
done
remove_drop_in zolthttpd

# --- A supervisor killed with SIGKILL ------------------------------------------

main=$(property ruvud MainPID) daemon=$(daemon_pid /run/zolt.pid)
terms=$(journal_count ruvud "stopping on signal 15 ")
send_signal KILL "$main"
back() {
    local next
    next=$(property ruvud MainPID)
    [ "$next" -gt 0 ] && [ "$next" != "$main" ] && has_property ruvud ActiveState active &&
        supervised ruvud /run/zolt.pid
}
check "a supervisor killed with SIGKILL comes back under a new main process" wait_until 20 back
check "NRestarts=1" has_property ruvud NRestarts 1
check "the old daemon got SIGTERM and ended" \
    test "$(journal_count ruvud "stopping on signal 15 ")" -gt "$terms" -a -z "$(alive "$daemon" && echo alive)"
check "zolthttpd stayed stopped" has_property zolthttpd ActiveState inactive

# --- A daemon that ignores SIGTERM ---------------------------------------------

stop_timeout=3
# The unit's own stop, with a short --timeout: an administrator's drop-in.
exec_stops=$(inside grep '^ExecStop=' /lib/systemd/system/ruvud.service | sed "s/ --stop / --stop --timeout $stop_timeout /")
drop_in ruvud "[Service]
Environment=ZOLT_EXAMPLE_IGNORE_TERM=1
ExecStop=
$exec_stops"
inside systemctl restart ruvud
check "ruvud runs a daemon that ignores SIGTERM" wait_until 10 supervised ruvud /run/zolt.pid
stopping=$(now)
inside systemctl --no-block stop ruvud
ended() { [ "$(property ruvud ActiveState)" = inactive ] || [ "$(property ruvud ActiveState)" = failed ]; }
if wait_until $((stop_timeout + 10)) ended; then
    took=$(since "$stopping")
    check "stopped with --timeout $stop_timeout in ${took} ms, within the time-out and a few seconds ($(property ruvud ActiveState), $(property ruvud Result))" \
        test "$took" -ge $((stop_timeout * 1000)) -a "$took" -le $(((stop_timeout + 5) * 1000))
else
    failed "not stopped within $((stop_timeout + 10)) s with --timeout $stop_timeout"
    inside systemctl kill --signal=SIGKILL ruvud
    wait_until 10 ended
fi
check "nothing of ruvud left" test -z "$(processes_named ruvud)" -a \
    "$(inside rozadezod --status ruvud)" = "ruvud is not running"
remove_drop_in ruvud
inside systemctl reset-failed ruvud

# --- Upgrade -------------------------------------------------------------------

inside systemctl start ruvud zolthttpd
check "both active again" test "$(property ruvud ActiveState) $(property zolthttpd ActiveState)" = "active active"
before="$(property ruvud MainPID) $(daemon_pid /run/zolt.pid) $(property zolthttpd MainPID) $(daemon_pid /run/zolthttp.pid)"
check "dpkg --install $version+1" inside dpkg --install /root/payload/rozadezod-upgraded.deb
check "version $version+1 installed" test "$(inside dpkg-query -W -f '${Version}' rozadezod)" = "$version+1"
after="$(property ruvud MainPID) $(daemon_pid /run/zolt.pid) $(property zolthttpd MainPID) $(daemon_pid /run/zolthttp.pid)"
check "the upgrade kept every supervisor and daemon ($before)" test "$after" = "$before"
check "both still active" test "$(property ruvud ActiveState) $(property zolthttpd ActiveState)" = "active active"

# --- Remove and purge ----------------------------------------------------------

check "dpkg --remove" inside dpkg --remove rozadezod
nothing_runs() {
    [ -z "$(processes_named rozadezod)$(processes_named ruvud)$(processes_named zolthttpd)" ]
}
check "nothing left running" wait_until 10 nothing_runs
check "dpkg --purge" inside dpkg --purge rozadezod
check "the monitor's lock files are gone" inside sh -c '! ls /run/rozadezod-* 2>/dev/null'
check "dpkg no longer knows rozadezod" inside sh -c '! dpkg-query -W rozadezod 2>/dev/null'

echo "$failures failed, in $((SECONDS - started)) s"
[ "$failures" = 0 ]
