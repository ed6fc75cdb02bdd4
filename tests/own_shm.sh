#!/bin/sh
# Runs a command with a /dev/shm of its own where the system lets it (a mount
# namespace with a fresh tmpfs). JACK keeps its registry of servers, its sockets
# and semaphores there; a test server killed mid-run would otherwise hold one of
# the registry's few places for good, and later servers could not start.
# Usage: own_shm.sh COMMAND [ARGS...]
if [ -z "${PULSINO_OWN_SHM:-}" ] && unshare -m true 2>/dev/null; then
  PULSINO_OWN_SHM=1 exec unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' -- "$@"
fi
PULSINO_OWN_SHM=${PULSINO_OWN_SHM:-0} exec "$@"
