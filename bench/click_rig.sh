# The rig of the click scripts; source it after setting `work` (a fresh folder)
# and `root`. It starts, each ended by rig_cleanup (called from the EXIT trap):
#   Xvfb (DISPLAY exported, QT_QPA_PLATFORM=xcb),
#   a private pulseaudio with a null sink "click" at 48000 Hz as the default
#   output (PULSE_SERVER exported); as root it runs with --system=no, which it
#   warns about but accepts.
# A JACK server of this machine's user is kept out of the way (JACK_DEFAULT_SERVER).
rig_xvfb_pid=
rig_pulse_pid=
rig_cleanup() {
  [ -z "$rig_pulse_pid" ] || kill "$rig_pulse_pid" 2>/dev/null || true
  [ -z "$rig_xvfb_pid" ] || kill "$rig_xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}

# Starts the private pulseaudio (again, after rig_pulse_stop) at the same address.
rig_pulse_start() {
  rm -f "$work/runtime/native"
  pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
    --use-pid-file=no --log-target=stderr --log-level=debug --log-time=yes \
    -L "module-null-sink sink_name=click rate=48000 norewinds=1" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/runtime/native" 2>>"$work/pulse.log" &
  rig_pulse_pid=$!
  export PULSE_SERVER="unix:$work/runtime/native"
  for _ in $(seq 100); do [ -S "$work/runtime/native" ] && break; sleep 0.1; done
  [ -S "$work/runtime/native" ] || { echo "pulseaudio did not start: $(cat "$work/pulse.log")" >&2; return 1; }
}

# Kills the private pulseaudio as a crash would.
rig_pulse_stop() {
  [ -z "$rig_pulse_pid" ] || { kill -9 "$rig_pulse_pid" 2>/dev/null || true; wait "$rig_pulse_pid" 2>/dev/null || true; }
  rig_pulse_pid=
}

rig_start() {
  mkdir -p "$work/home" "$work/runtime"
  chmod 700 "$work/runtime"
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
  export JACK_DEFAULT_SERVER=pulsino-rig-no-such-server
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
  rig_xvfb_pid=$!
  rig_pulse_start || return 1
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  export QT_QPA_PLATFORM=xcb
}
