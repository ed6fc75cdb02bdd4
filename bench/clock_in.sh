#!/usr/bin/env bash
# Follow MIDI Clock as a user meets it: the release program under Xvfb beside a
# JACK server on its dummy backend (bench/rig.sh), MIDI Tap In and Clock Out
# on, x42's jack_midi_clock at 123.45 BPM into pulsino:tap_in, played from
# the server's transport (started after a second, stopped after SECONDS).
# Recorders (bench/midi_record.c) take the sender's clock and pulsino:clock_out
# on the server's frame count, bench/title_frames.c the window's title. Once
# with jack_midi_clock -J 0, once with -J 5 (each interval jittered by up to
# 5 % of a tick, independently: the ticks walk). Printed for each:
#   jitter in and out: the standard deviation of the tick intervals (frames,
#     ms), the sender's over its run, clock_out's from four beats after the
#     lock to the Stop;
#   lock: from the sender's first tick to the caption's "← MIDI clock", and to
#     the first beat from which clock_out's ticks run at the sender's tempo
#     (a beat's intervals within 1 % of the sender's mean);
#   offset: clock_out's beats (its ticks nearest the sender's 24th) against the
#     sender's beats on the least-squares line through its ticks, and against
#     its ticks themselves (median, worst; positive: clock_out later), from
#     four beats after the lock.
# Usage: bench/clock_in.sh [seconds] (default 30)   PULSINO=/path/to/pulsino measures another build;
#   CLOCK_IN_KEEP=folder keeps the recordings there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
program=$("$root/scripts/release-program.sh")
source "$root/scripts/x11/windows.sh"
source "$root/bench/rig.sh"
gcc -O2 -Wall "$root/bench/title_frames.c" -o "$work/title_frames" -ljack -lX11

echo "JACK dummy backend at $rate Hz, 256-frame periods; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "jack_midi_clock -b 123.45 into tap_in, transport rolling for $seconds s"

# run JITTER: one run; its recordings are left in $work/jJITTER.
run() {
  local dir="$work/j$1"
  mkdir "$dir"
  cp "$program" "$dir/pulsino"
  printf '[FORM]\r\nTOP=0\r\nLEFT=0\r\n\r\n[SYNC]\r\nMIDITAP=1\r\nMIDICLOCK=1\r\nTAPFROM=jack_midi_clock:mclk_out\r\nCLOCKTO=out:input\r\n\r\n' \
    > "$dir/pulsino.ini"
  "$work/midi_record" src > "$dir/src.txt" &
  local src=$!
  "$work/midi_record" out > "$dir/out.txt" &
  local out=$!
  wait_port src:input
  wait_port out:input
  jack_midi_clock -b 123.45 -J "$1" >"$dir/sender.log" 2>&1 &
  local sender=$!
  pids+=("$sender")
  wait_port jack_midi_clock:mclk_out
  for _ in $(seq 50); do jack_connect jack_midi_clock:mclk_out src:input 2>/dev/null && break; sleep 0.1; done
  "$dir/pulsino" 2>"$dir/stderr" &
  local pulsino=$!
  wait_port pulsino:tap_in
  wait_port pulsino:clock_out
  local id
  id=$(mapped_window Pulsino)
  "$work/title_frames" "$id" > "$dir/title.txt" &
  local watch=$!
  jack_lsp -c pulsino:tap_in | grep -q jack_midi_clock:mclk_out || jack_connect jack_midi_clock:mclk_out pulsino:tap_in
  sleep 1
  # From the top each run: Start, not Continue from where the last one stopped.
  printf 'locate 0\nplay\n' | jack_transport >/dev/null 2>&1
  sleep "$seconds"
  echo stop | jack_transport >/dev/null 2>&1
  sleep 2
  "$work/close_window" "$id"
  for _ in $(seq 100); do kill -0 "$pulsino" 2>/dev/null || break; sleep 0.1; done
  kill "$pulsino" 2>/dev/null || true; wait "$pulsino" 2>/dev/null || true
  kill "$watch" 2>/dev/null || true; wait "$watch" 2>/dev/null || true
  kill -INT "$sender" 2>/dev/null || true; wait "$sender" 2>/dev/null || true
  kill -INT "$src" "$out"; wait "$src" "$out" 2>/dev/null || true
}

# report JITTER: the figures of a run. A late cycle of the server (its count
# jumping ahead) drops the ticks that fell in the frames skipped: the sender's
# ticks are numbered by their intervals (a dropped one leaves a gap of two),
# gaps are counted apart from the jitter, and clock_out's intervals within four
# beats after one (its catch-up) are left out.
report() {
  local dir="$work/j$1"
  awk -v rate="$rate" -v jitter="$1" -v fpt="$(awk -v r="$rate" 'BEGIN { print r * 60 / 123.45 / 24 }')" '
    function sd(n, sum, sq) { return n > 1 ? sqrt((sq - sum * sum / n) / (n - 1)) : 0 }
    function abs(v) { return v < 0 ? -v : v }
    function median(a, n,    i, j, t) {
      for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return n ? (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2) : 0
    }
    function near_gap(f,    g) { for (g = 1; g <= ngaps; g++) if (f >= gap[g] && f - gap[g] < 4 * 24 * fpt) return 1; return 0 }
    FILENAME ~ /src.txt$/ && /^[0-9]+:/ {
      f = $1; sub(":", "", f); f += 0
      if ($2 == "fa" || $2 == "fb") { started = 1; next }
      if ($2 == "fc") { if (started && !stop) stop = f; next }
      if ($2 == "f8" && started && !stop) s[ns++] = f
      next
    }
    FILENAME ~ /out.txt$/ && /^[0-9]+:/ {
      f = $1; sub(":", "", f); f += 0
      if ($2 == "fa") out_start = no # its count: the next tick is 0
      if ($2 == "f8") o[no++] = f
      next
    }
    FILENAME ~ /title.txt$/ { if (!caption && index($0, "MIDI clock")) caption = $1 + 0; next }
    END {
      if (ns < 48) { print "  the sender played no clock"; exit 1 }
      n[0] = 0; at_tick[0] = s[0]
      for (i = 1; i < ns; i++) {
        d = s[i] - s[i - 1]; step = int(d / fpt + 0.5); if (step < 1) step = 1
        n[i] = n[i - 1] + step; at_tick[n[i]] = s[i]
        if (step > 1) { gap[++ngaps] = s[i]; dropped += step - 1; continue }
        n1++; sum1 += d; sq1 += d * d
      }
      mean = (s[ns - 1] - s[0]) / n[ns - 1]
      in_sd = sd(n1, sum1, sq1)
      lock_caption = caption ? (caption - s[0]) * 1000 / rate : -1
      # clock_out at the tempo of the sender: the first beat of intervals within 1 % of its mean.
      settled = -1
      for (i = 0; i + 24 < no; i++) {
        if (o[i] < s[0]) continue
        if (o[i + 24] > stop) break
        m = (o[i + 24] - o[i]) / 24
        if (m > mean * 0.99 && m < mean * 1.01) { settled = (o[i] - s[0]) * 1000 / rate; break }
      }
      from = caption ? caption + 4 * 24 * mean : s[0] + 8 * 24 * mean
      # The line of the sender (least squares through its ticks by number) over the judged part.
      for (i = 0; i < ns; i++) if (s[i] >= from) { x = n[i]; y = s[i] - s[0]; c++; sx += x; sy += y; sxx += x * x; sxy += x * y }
      slope = (c * sxy - sx * sy) / (c * sxx - sx * sx); at = (sy - slope * sx) / c
      # clock_out numbered from its Start by its intervals, as the sender.
      if (out_start != "") {
        on[out_start] = 0
        for (i = out_start + 1; i < no; i++) { step = int((o[i] - o[i - 1]) / fpt + 0.5); on[i] = on[i - 1] + (step < 1 ? 1 : step) }
      }
      for (i = 0; i < no; i++) {
        if (o[i] < from || o[i] > stop) continue
        if (i > 0 && o[i - 1] >= from && !near_gap(o[i])) {
          d = o[i] - o[i - 1]
          if (d > 1.5 * fpt) out_gaps++; else { n2++; sum2 += d; sq2 += d * d }
        }
        # A beat of its own count from its Start, against the nearest beat of the sender.
        if (out_start == "" || i < out_start || on[i] % 24 != 0) continue
        k = 24 * int((o[i] - s[0] - at) / slope / 24 + 0.5)
        line[++nb] = (o[i] - s[0] - at - slope * k) * 1000 / rate
        if (abs(line[nb]) > worst_line) worst_line = abs(line[nb])
        if (k in at_tick) {
          tick[++nt] = (o[i] - at_tick[k]) * 1000 / rate
          if (abs(tick[nt]) > worst_tick) worst_tick = abs(tick[nt])
        }
      }
      out_sd = sd(n2, sum2, sq2)
      printf "-J %d: %d ticks of the sender (%d dropped by late cycles), %.3f frames apart (%.4f BPM); clock_out %d ticks\n", jitter, ns, dropped, mean, 60 * rate / (24 * mean), no
      printf "  jitter in:  %8.3f frames  %7.4f ms (std dev of %d intervals)\n", in_sd, in_sd * 1000 / rate, n1
      printf "  jitter out: %8.3f frames  %7.4f ms (std dev of %d intervals from four beats after the lock; %d gaps)\n", out_sd, out_sd * 1000 / rate, n2, out_gaps
      printf "  lock: caption %s after the first tick; clock_out at the tempo %s after it\n", lock_caption < 0 ? "never" : sprintf("%.0f ms", lock_caption), settled < 0 ? "never" : sprintf("%.0f ms", settled)
      mline = median(line, nb); mtick = median(tick, nt)
      printf "  clock_out beats (%d) against the sender\047s line: median %+.3f ms, worst %.3f ms; against its beat ticks (%d): median %+.3f ms, worst %.3f ms\n", nb, mline, worst_line, nt, mtick, worst_tick
    }' "$dir/src.txt" "$dir/out.txt" "$dir/title.txt"
  echo "  late cycles (the server's frame count jumped): sender's recorder $(awk '$1 == "jumps:" { print $2 }' "$dir/src.txt"), clock_out's $(awk '$1 == "jumps:" { print $2 }' "$dir/out.txt")"
}

status=0
for jitter in 0 5; do
  run "$jitter"
  report "$jitter" || status=1
done
[ -z "${CLOCK_IN_KEEP:-}" ] || cp -r "$work" "$CLOCK_IN_KEEP"
exit "$status"
