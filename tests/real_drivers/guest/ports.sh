# Sourced by checks: the USB adapter (plugged in, unplugged, its driver and latency timer),
# and what a program may change on a port and must give back.

adapter() {  # its by-id link, which follows it to whichever ttyUSBn it becomes
  local links=(/dev/serial/by-id/*)
  [ -e "${links[0]}" ] && echo "${links[0]}"
}
no_adapter() { ! adapter >/dev/null; }
tty_of() { basename "$(readlink -f "$1")"; }
latency_file() { echo "/sys/class/tty/$(tty_of "$(adapter)")/device/latency_timer"; }

plug() {  # CONTROLLER (xhci, uhci): asks the host, waits until udev has made the port
  host plug "$1"
  within 10 adapter >/dev/null && udevadm settle
}

unplug() {
  host unplug
  within 10 no_adapter && udevadm settle
}

bound_behind() {  # HOST_DRIVER [TTY]: the adapter is driven by ftdi_sio, on that host's bus (as TTY)
  local tty device driver pci
  tty=$(tty_of "$(adapter)") || return 1
  [ -z "${2:-}" ] || [ "$tty" = "$2" ] || { echo "the adapter is /dev/$tty"; return 1; }
  device=$(readlink -f "/sys/class/tty/$tty/device")
  driver=$(basename "$(readlink -f "$device/driver")")
  pci=$(grep -oE '[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-9]' <<<"$device" | tail -n 1)
  [ "$driver" = ftdi_sio ] || { echo "/dev/$tty is driven by $driver"; return 1; }
  [ "$(basename "$(readlink -f "/sys/bus/pci/devices/$pci/driver")")" = "$1" ] ||
    { echo "/dev/$tty is not behind $1 ($device)"; return 1; }
  echo "/dev/$tty at $device"
}

latency_is() {  # MS: the adapter's latency timer reads MS
  local value
  read -r value <"$(latency_file)"
  [ "$value" = "$1" ] || { echo "latency_timer reads $value"; return 1; }
}

set_latency() { echo "$1" >"$(latency_file)"; }

rule_makes_16_into_1() {
  set_latency 16 && latency_is 16 &&
    udevadm trigger --action=add --subsystem-match=usb-serial && udevadm settle && latency_is 1
}

# What a program may change on a port and must give back.

port_state() {  # PORT: its flags (setserial -G) and, behind a USB adapter, its latency timer
  local timer
  timer=/sys/class/tty/$(tty_of "$1")/device/latency_timer
  setserial -G "$1"
  if [ -f "$timer" ]; then echo "latency_timer $(cat "$timer")"; fi
}

leaves_as_found() {  # PORT COMMAND...: the command succeeds and leaves the port as it found it
  local port=$1 before after
  shift
  before=$(port_state "$port")
  "$@" >/tmp/command.out 2>&1 || { echo "$* failed: $(cat /tmp/command.out)"; return 1; }
  after=$(port_state "$port")
  [ "$before" = "$after" ] || { echo "before: $before; after: $after"; return 1; }
  echo "$before"
}

lowered_while_held() {  # PORT BAUD: low latency while servo-bus watch holds it; all back after Ctrl-C
  local port=$1 before during after pid status
  before=$(port_state "$port")
  servo-bus watch 1 --port "$port" --baud "$2" >/tmp/watch.out 2>&1 &
  pid=$!
  within 10 grep -q '^round 1' /tmp/watch.out ||
    { kill "$pid"; echo "watch showed nothing: $(cat /tmp/watch.out)"; return 1; }
  during=$(port_state "$port")
  kill -INT "$pid"
  wait "$pid"
  status=$?
  after=$(port_state "$port")
  [[ $during == *low_latency* ]] || { echo "while held: $during"; return 1; }
  if [[ $during == *latency_timer* && $during != *"latency_timer 1"* ]]; then
    echo "while held: $during"
    return 1
  fi
  [ "$status" -eq 130 ] || { echo "watch ended with status $status after Ctrl-C"; return 1; }
  [ "$before" = "$after" ] || { echo "before: $before; after: $after"; return 1; }
  echo "while held: $during"
}

# The library's time-outs count the adapter's own latency timer, read before it asks for low
# latency (with the flag set, the driver shows 1 ms): at 16 ms an absent servo is given up on
# after more than 16 ms. A lower bound only, which a busy machine cannot break.
counts_the_latency_timer() {  # PORT
  local said
  said=$(said_by python3 -c '
import sys
import time
import kaveno_x32
with kaveno_x32.Bus(sys.argv[1]) as bus:
    bus.read(1, "present_position")
    waits = []
    for absent in range(9, 14):
        start = time.monotonic()
        try:
            bus.read(absent, "present_position")
        except kaveno_x32.BusError:
            pass
        waits.append((time.monotonic() - start) * 1000)
print(round(min(waits), 1))' "$1") || { echo "$said"; return 1; }
  [[ $said =~ ^[0-9.]+$ ]] && ((${said%.*} >= 16)) ||
    { echo "an absent servo was given up on after $said ms"; return 1; }
  echo "an absent servo given up on after at least $said ms"
}

as_dialout_user() { setpriv --reuid=tester --regid=tester --init-groups "$@"; }

gives_back_what_it_changed() {  # WHERE PORT BAUD
  local where=$1 port=$2 baud=$3
  local read=(servo-bus read 1 present_position --port "$port" --baud "$baud")
  check "$where: servo-bus read leaves the flags and the latency timer as it found them" \
    leaves_as_found "$port" "${read[@]}"
  check "$where: while servo-bus watch holds the port, the driver runs at low latency; after Ctrl-C (status 130) everything is as it was" \
    lowered_while_held "$port" "$baud"
  check "$where: so also for a plain dialout user" leaves_as_found "$port" as_dialout_user "${read[@]}"
  if [ -f "/sys/class/tty/$(tty_of "$port")/device/latency_timer" ]; then
    check "$where: time-outs count the adapter's 16 ms, read before the library lowers it" \
      counts_the_latency_timer "$port"
  fi
}
