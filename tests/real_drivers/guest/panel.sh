# Sourced by checks: the packaged panel, driven through tests/real_drivers/panel_probe.cpp.

panel_start() {
  coproc PANEL {
    QT_QPA_PLATFORM=offscreen LD_PRELOAD=$here/panel_probe.so \
      exec timeout --signal=KILL 120 servo-test-panel 2>/tmp/panel.log
  }
  panel_pid=$PANEL_PID
  panel_in=${PANEL[1]} panel_out=${PANEL[0]}
}

panel() {  # COMMAND...: the probe's answer
  local answer
  echo "$*" >&"$panel_in" && IFS= read -r -t 10 answer <&"$panel_out" && echo "$answer"
}

panel_shows() {  # NAME REGEX: the widget's text matches
  local text
  text=$(panel text "$1") && [[ $text =~ $2 ]]
}

panel_ramps_to_centre() {
  panel click Button1 >/dev/null &&
    within 20 panel_shows Button1 '^close$' || { echo "Button1 shows $(panel text Button1)"; return 1; }
  local label
  for label in Label3 Label5 Label7 Label9 Label11; do
    within 20 panel_shows "$label" '^present position:204[67]$' ||
      { echo "$label shows $(panel text "$label")"; return 1; }
  done
}

panel_shows_link_down() {
  within 10 panel_shows Label3 '^present position:-$' ||
    { echo "Label3 shows $(panel text Label3)"; return 1; }
  panel_shows Button1 '^close$' || { echo "Button1 shows $(panel text Button1)"; return 1; }
  kill -0 "$panel_pid" || { echo "the panel ended: $(cat /tmp/panel.log)"; return 1; }
}

panel_opens() {
  panel click Button1 >/dev/null && within 10 panel_shows Button1 '^close$' &&
    within 10 panel_shows Label3 '^present position:[0-9]+$' ||
    { echo "after open: $(panel text Button1), $(panel text Label3)"; return 1; }
}

panel_opens_again() {
  panel click Button1 >/dev/null && within 10 panel_shows Button1 '^open$' ||
    { echo "close left Button1 at $(panel text Button1)"; return 1; }
  panel_opens
}

panel_gone() { [ ! -e "/proc/$panel_pid" ] || grep -q '^State:.Z' "/proc/$panel_pid/status"; }

panel_close() {  # closes the window; sets panel_status and panel_close_ms
  local started
  started=$(now_ms)
  panel close >/dev/null
  within 10 panel_gone || kill -KILL "$panel_pid"
  panel_close_ms=$(($(now_ms) - started))
  wait "$panel_pid"
  panel_status=$?
}

panel_ended() {  # with status 0
  [ "$panel_status" -eq 0 ] || { echo "status $panel_status: $(cat /tmp/panel.log)"; return 1; }
  echo "in $panel_close_ms ms"
}

torque_is_off() {
  local id
  for id in 1 5; do
    shows '^ +24 +torque_enable +rw +0 ' servo-bus read "$id" torque_enable --port "$(adapter)" ||
      return 1
  done
}

the_panel_through_an_unplug() {
  ln -sfn "$(adapter)" "$XDG_RUNTIME_DIR/kaveno_x32/COM3"
  panel_start
  check "panel: open (COM3, the adapter's by-id link) ramps servos 1 to 5 to the centre" \
    panel_ramps_to_centre
  unplug
  check "panel: an unplugged adapter shows the link down, the button stays on close, the panel runs on" \
    panel_shows_link_down
  plug xhci
  check "replugged while the panel holds the lost port: ftdi_sio binds the adapter again" \
    bound_behind xhci_hcd
  check "panel: close, then open, reaches the replugged adapter through its by-id link" \
    panel_opens_again
  panel_close
  check "panel: closing the window ends it with status 0" panel_ended
  check "panel: closing the window switched torque off (servos 1 and 5)" torque_is_off
  panel_start
  check "panel: a new panel opens the adapter" panel_opens
  unplug
  check "panel: unplugged, it shows the link down" panel_shows_link_down
  panel_close
  check "panel: closing the window with the link down ends it with status 0" panel_ended
  plug xhci
}
