# Sourced by checks: what only the 16550 shows.

refused_at() {  # BAUD: servo-bus at BAUD on the 16550 is refused, with the reason
  local said status
  said=$(servo-bus read 1 present_position --port "$uart" --baud "$1" 2>&1)
  status=$?
  [ "$status" -eq 1 ] &&
    [[ $said == *"the line does not run at $1 baud: the driver keeps it at "*" baud (its UART's base clock gives at most 115200 baud)"* ]] ||
    { echo "status $status: $said"; return 1; }
  head -n 1 <<<"$said"
}

scan_skips_rates_not_run() {  # 1000000 is refused, first; 117647 runs (at the UART's 115200)
  local said
  said=$(said_by servo-bus scan --baud 1000000,117647 --ids 0-9 --port "$uart")
  [ "$(grep -cE '^ *[1-5] +117647 +29 +36 +none$' <<<"$said")" -eq 5 ] &&
    grep -q '^servo-bus: the port refused 1000000 baud$' <<<"$said" &&
    grep -q '^(status 1)$' <<<"$said" || { echo "$said"; return 1; }
  grep -E 'servos found|refused' <<<"$said"
}
