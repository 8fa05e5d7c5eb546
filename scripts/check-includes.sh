#!/usr/bin/env bash
# Checks who may include whom: every include of a project header points down the layers of
# the README's table, and the simulation core includes no window, GL, SDL or game setting.
# Usage: scripts/check-includes.sh [ROOT]   (exit 1 and one line a wrong include)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# What each folder may include besides itself. "platform/vant.h" (clock, log, options,
# message box: no window) is open to every layer; the rest of platform/ only to the game.
declare -A allowed=(
  [src/platform]=""
  [src/base]=""
  [src/seams]="base"
  [src/fs]="seams base"
  [src/image]="fs seams base"
  [src/model]="fs seams base"
  [src/settings]="fs seams base"
  [src/track]="settings image seams fs base"
  [src/physics]="track settings image seams fs base"
  [src/race]="physics track settings image seams fs base"
  [src/demo]="race physics track settings image seams fs base"
  [src/autopilot]="race physics track settings image seams fs base"
  [src/tic]="demo autopilot race physics track settings image seams fs base"
  [src/gfx]="platform tic demo autopilot race physics track settings model image seams fs base"
  [src/audio]="platform tic demo race physics track settings image seams fs base"
  [src/ui]="platform tic demo autopilot race physics track settings image seams fs base"
  [src/game]="gfx audio ui platform tic demo autopilot race physics track settings model image seams fs base"
  [tools/mkdata]="tic demo autopilot race physics track settings model image seams fs base"
  [tools/view]="game gfx ui platform tic demo autopilot race physics track settings model image seams fs base"
  [tools/sim]="game ui tic demo autopilot race physics track settings model image seams fs base"
)
# Headers of the window, GL and sound: the platform and drawing layers only.
forbidden_system='^#include <(SDL|GL/|GLES|AL/)'

status=0
while IFS= read -r file; do
  dir=$(dirname "$file")
  key=$dir
  [[ -v "allowed[$key]" ]] || { echo "check-includes: $file: folder $dir has no row in the table" >&2; status=1; continue; }
  own=${dir#src/}
  own=${own#tools/}
  while IFS= read -r line; do
    n=${line%%:*}
    inc=${line#*:}
    if [[ $inc =~ ^#include\ \"([^/\"]+)/([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      header=${BASH_REMATCH[2]}
      [[ $target == "$own" ]] && continue
      [[ $target == platform && $header == vant.h ]] && continue
      if [[ " ${allowed[$key]} " != *" $target "* ]]; then
        echo "$file:$n: may not include \"$target/$header\" (${key} sits below $target)"
        status=1
      fi
    elif [[ $inc =~ $forbidden_system && $key != src/platform && $key != src/gfx ]]; then
      echo "$file:$n: window, GL or sound header in a layer without a window: $inc"
      status=1
    fi
  done < <(grep -n '^#include' "$file" || true)
done < <(git ls-files -co --exclude-standard -- 'src/*' 'tools/*' | grep -E '\.(h|cpp)$')

if [ $status -eq 0 ]; then echo "check-includes: every include points down the layers"; fi
exit $status
