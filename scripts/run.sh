#!/usr/bin/env bash
# Sets up and runs the game on the default data: a race on Rabbit Hill in the game's window.
# Without a display it runs the headless race of scripts/race.sh instead. Extra arguments go
# to the game (kessra --help lists them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; racing without a window (scripts/race.sh)" >&2
  exec "$here/scripts/race.sh" "$@"
fi
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build"
exec "$here/build/bin/kessra" --track rabbithill "$@"
