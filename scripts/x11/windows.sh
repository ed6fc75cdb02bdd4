# Shell helpers for the rigs that run the real program under Xvfb; source it.

# Prints the id of the mapped top-level window named $1, or whose name begins
# with $1 and a space (the main window's caption tells the tempo sent while an
# output is on: "Pulsino – 120.00 BPM"), waiting up to ten seconds for it;
# fails when none appears. Qt also makes an unmapped leader window of the same
# name, which is passed over.
mapped_window() {
  local candidate
  for _ in $(seq 100); do
    for candidate in $(xwininfo -root -tree |
                       awk -v name="\"$1" 'index($0, name "\": ") || index($0, name " ") { print $1 }'); do
      if xwininfo -id "$candidate" | grep -q 'Map State: IsViewable'; then
        echo "$candidate"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}
