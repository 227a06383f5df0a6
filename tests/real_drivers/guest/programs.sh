# Sourced by checks: servo-bus, the Python binding and bench-real-drivers on a port.

scan_finds_servos() {  # BAUD OPTIONS...: servo-bus scan lists servos 1 to 5 at BAUD and no other
  local baud=$1 said id
  shift
  said=$(said_by servo-bus scan "$@") || { echo "$said"; return 1; }
  for id in 1 2 3 4 5; do
    grep -qE "^ *$id +$baud +29 +36 +none$" <<<"$said" || { echo "$said"; return 1; }
  done
  [ "$(grep -cE '^ *[0-9]+ +[0-9]+ +29 +36 ' <<<"$said")" -eq 5 ] || { echo "$said"; return 1; }
  tail -n 1 <<<"$said"
}

written_and_read_back() {  # OPTIONS...: goal_position 2047 written, then read back
  local said
  said=$(said_by servo-bus write 1 goal_position 2047 "$@") || { echo "$said"; return 1; }
  shows '^ +30 +goal_position +rw +2047 ' servo-bus read 1 goal_position "$@"
}

watch_counts() {  # OPTIONS...: watch --count 2 prints two rounds of servos 1 to 5
  local said
  said=$(said_by servo-bus watch 1-5 --count 2 "$@") || { echo "$said"; return 1; }
  [ "$(grep -c '^round ' <<<"$said")" -eq 2 ] &&
    [ "$(grep -cE '^ *[1-5] +[0-9]+\.[0-9]° ' <<<"$said")" -eq 10 ] || { echo "$said"; return 1; }
}

servo_bus_works() {  # WHERE PORT BAUD
  local where=$1 bus=(--port "$2" --baud "$3")
  check "$where: servo-bus scan finds servos 1 to 5" scan_finds_servos "$3" "${bus[@]}"
  check "$where: servo-bus read" \
    shows '^ +36 +present_position +r +[0-9]+ ' servo-bus read 1 present_position "${bus[@]}"
  check "$where: servo-bus write, read back" written_and_read_back "${bus[@]}"
  check "$where: servo-bus dump" shows '^ +48 +punch +rw +32 ' servo-bus dump 1 "${bus[@]}"
  check "$where: servo-bus watch --count 2" watch_counts "${bus[@]}"
}

python_reads_and_scans() {  # PORT BAUD: the binding of python3-kaveno-x32, in Debian's python3
  local said
  said=$(said_by python3 -c '
import sys
import kaveno_x32
with kaveno_x32.Bus(sys.argv[1], int(sys.argv[2])) as bus:
    position = bus.read(1, "present_position")
    found = [servo.id for servo in bus.scan(range(254))]
print(position, *found)' "$1" "$2") || { echo "$said"; return 1; }
  [[ $said =~ ^[0-9]+\ 1\ 2\ 3\ 4\ 5$ ]] || { echo "read, then servos found: $said"; return 1; }
  echo "read, then servos found: $said"
}

figures() {  # WHERE PORT BAUD: bench-real-drivers through the port
  local said line
  if said=$(said_by "$here/bench-real-drivers" "$2" "$3" 1-5); then
    while IFS= read -r line; do echo "figure|$1|$line"; done <<<"$said"
  else
    echo "not ok - $1: bench-real-drivers: $(tr '\n' ' ' <<<"$said")"
  fi
}

watch_ends_on_unplug() {
  local pid status
  timeout 20 servo-bus watch 1 --port "$(adapter)" >/tmp/watch.out 2>/tmp/watch.err &
  pid=$!
  within 10 grep -q '^round 1' /tmp/watch.out ||
    { kill "$pid"; echo "watch showed nothing: $(cat /tmp/watch.err)"; return 1; }
  host unplug
  wait "$pid"
  status=$?
  [ "$status" -eq 1 ] && grep -q 'link down' /tmp/watch.err ||
    { echo "status $status: $(cat /tmp/watch.err)"; return 1; }
  grep -m 1 'link down' /tmp/watch.err
}
