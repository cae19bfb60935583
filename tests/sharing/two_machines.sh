#!/usr/bin/env bash
# Two machines on one cable: network namespaces joined by a veth pair, each with its own D-Bus
# and Avahi daemon serving only that link, and one Quelm sharing endpoint in each. They must find
# each other, connect after one user accepts, exchange scene identifiers both ways, and clear
# everything on stop. Nothing leaves the two namespaces. Exits 77 (skipped) where namespaces or
# the daemons are not available.
#
# CASE says how machine a turns sharing on:
#   plain                   with descriptors to spare
#   one-free                with exactly one descriptor free (its port takes it), the rest freed 1 s later
#   none-free-one-at-a-time with none free, then one freed every 1.5 s, the rest 4.5 s in
# Machine b must find a and connect all the same.
set -uo pipefail

probe=${1:?usage: two_machines.sh PATH/TO/quelm-share-probe [plain|one-free|none-free-one-at-a-time]}
case_name=${2:-plain}
skip() { echo "SKIP: $*"; exit 77; }

case $case_name in
  plain) short_of_descriptors=() ;;
  one-free) short_of_descriptors=(--spare 1 --free-after 1000) ;;
  none-free-one-at-a-time) short_of_descriptors=(--spare 0 --free-one-every 1500 --free-after 4500) ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac

[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
for tool in ip unshare dbus-daemon dbus-send avahi-daemon mount; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || skip "$tool is not installed"
done
PATH=$PATH:/usr/sbin:/sbin

tag=$(printf '%x%04x' "$$" "$RANDOM")
tag=${tag:0:8}
ns_a=quelm-share-a-$tag
ns_b=quelm-share-b-$tag
if_a=qsa$tag
if_b=qsb$tag
work=$(mktemp -d /tmp/quelm-share.XXXXXX)
pids=()
namespaces=()

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  sleep 0.3
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add "$ns_a" 2>/dev/null || skip "cannot create network namespaces"
namespaces+=("$ns_a")
ip netns add "$ns_b" || exit 1
namespaces+=("$ns_b")

# The cable, made inside the namespaces so it never appears on the host. Link-local addresses.
ip -n "$ns_a" link add "$if_a" type veth peer name "$if_b" netns "$ns_b" || exit 1
ip -n "$ns_a" addr add 169.254.77.1/24 dev "$if_a"
ip -n "$ns_b" addr add 169.254.77.2/24 dev "$if_b"
for side in a b; do
  ns_var=ns_$side; if_var=if_$side
  ip -n "${!ns_var}" link set lo up
  ip -n "${!ns_var}" link set "${!if_var}" up
done

start_daemons() { # side namespace interface
  local side=$1 ns=$2 iface=$3
  cat > "$work/bus-$side.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus-$side.sock</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  cat > "$work/avahi-$side.conf" <<CONF
[server]
host-name=quelm-$side-$tag
use-ipv4=yes
use-ipv6=no
allow-interfaces=$iface
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
CONF
  ip netns exec "$ns" dbus-daemon --config-file="$work/bus-$side.conf" --nofork --nopidfile \
    > "$work/dbus-$side.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -S "$work/bus-$side.sock" ] && break; sleep 0.1; done
  # A private /run keeps this daemon's pid file and socket apart from any other Avahi.
  ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus-$side.sock" \
    unshare --mount --propagation private sh -c \
    "mount -t tmpfs quelm-run /run && mkdir -p /run/avahi-daemon &&
     exec avahi-daemon -f '$work/avahi-$side.conf' --no-drop-root --no-chroot --no-rlimits" \
    > "$work/avahi-$side.log" 2>&1 &
  pids+=($!)
}

avahi_running() { # side
  dbus-send --bus="unix:path=$work/bus-$1.sock" --print-reply --dest=org.freedesktop.Avahi / \
    org.freedesktop.Avahi.Server.GetState 2>/dev/null | grep -q 'int32 2'
}

start_daemons a "$ns_a" "$if_a"
start_daemons b "$ns_b" "$if_b"
for _ in $(seq 150); do avahi_running a && avahi_running b && break; sleep 0.1; done
if ! avahi_running a || ! avahi_running b; then
  echo "FAIL: the Avahi daemons did not come up"
  cat "$work"/avahi-*.log "$work"/dbus-*.log
  exit 1
fi

run_probe() { # side namespace args...
  local side=$1 ns=$2
  shift 2
  ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus-$side.sock" \
    "$probe" "$@" > "$work/probe-$side.out" 2>&1 &
  pids+=($!)
}
run_probe a "$ns_a" --accept --send artDecoLA --expect nightTrain --role leader --timeout 40 \
  "${short_of_descriptors[@]}"
probe_a=${pids[-1]}
run_probe b "$ns_b" --decline --send nightTrain --expect artDecoLA --role follower --timeout 40
probe_b=${pids[-1]}
wait "$probe_a"; rc_a=$?
wait "$probe_b"; rc_b=$?

for side in a b; do echo "--- machine $side"; cat "$work/probe-$side.out"; done
if [ "$rc_a" -ne 0 ] || [ "$rc_b" -ne 0 ]; then
  echo "FAIL: probes exited $rc_a and $rc_b"
  cat "$work"/avahi-*.log
  exit 1
fi
grep -q 'received nightTrain' "$work/probe-a.out" && grep -q 'received artDecoLA' "$work/probe-b.out" || {
  echo "FAIL: scene identifiers did not cross both ways"; exit 1; }
found=
if [ "$case_name" != plain ]; then
  # b's invitation reaching a's user is b having found a.
  freed=$(awk '/descriptors freed/ {print $1; exit}' "$work/probe-a.out")
  invited=$(awk '/invitation/ {print $1; exit}' "$work/probe-a.out")
  found="; a's descriptors freed at $freed ms, b's invitation reached a at $invited ms"
fi
echo "PASS ($case_name): $(grep -h -o 'connected after [0-9]* ms' "$work"/probe-*.out | tr '\n' ' ')$found"
