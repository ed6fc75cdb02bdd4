#!/bin/sh
# Runs "$@" in a network namespace of its own with only the loopback interface
# up, so that Link's multicast never leaves it. Where no namespace can be made
# (unshare -n needs root or user namespaces) the command is skipped (exit 77),
# except under CI=true, where that fails: Link never runs in the shared one.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' -- "$@"
fi
if [ "${CI:-}" = true ]; then
  echo "in_netns.sh: cannot make a network namespace (unshare -n), which Link's tests need" >&2
  exit 1
fi
echo "in_netns.sh: cannot make a network namespace (unshare -n): skipped" >&2
exit 77
