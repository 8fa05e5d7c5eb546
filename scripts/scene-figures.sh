#!/usr/bin/env bash
# The drawing figures at 1280x720 under Xvfb: a robot race recorded by kessra-sim is played
# back by the game, watched from the chase camera (Tab once after the gate drops) for 25 s,
# and the game's "Scene frames" log line gives frames per second, triangles, texture binds,
# shader switches, terrain textures composed and CPU per frame; the log's times give the
# race load. Needs xvfb-run and xdotool (scripts/install-deps.sh).
#
#   scripts/scene-figures.sh methods   every terrain method with 20 robots
#   scripts/scene-figures.sh bikes     1, 20 and 40 robots (Software method)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
data=$root/build/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

record() {  # robots -> demo path
  local lineup
  lineup=$(printf '2%.0s,' $(seq 1 "$1"))
  "$bin/kessra-sim" --data "$data" --home "$work/sim" --track rabbithill --lineup "${lineup%,}" \
    --max-seconds 70 --erode 100 --record "$work/robots$1.ksdemo" --quiet > /dev/null 2>&1 || true
  echo "$work/robots$1.ksdemo"
}

watch() {  # method demo -> the log lines
  local home=$work/home
  rm -rf "$home"
  mkdir -p "$home/Kessra"
  printf 'video_mode=Windowed\nxres=1280\nyres=720\nrender_texture=%s\n' "$1" > "$home/Kessra/config"
  XDG_DATA_HOME=$home KS_HOME=$data xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
    "$0" "$1" > /dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 600); do
      grep -q "MB texture memory used" "$2/Kessra/lastlog.txt" 2> /dev/null && break
      sleep 0.1
    done
    sleep 14
    xdotool search --name "^Kessra\$" windowfocus --sync key Tab 2> /dev/null || true
    sleep 25
    kill -TERM $pid
    wait $pid || true' "$bin/kessra" "$2" "$home"
  grep -E "Terrain texture rendering|Resetting|MB texture memory used|Scene frames" \
    "$home/Kessra/lastlog.txt"
}

case ${1:-} in
  methods)
    demo=$(record 20)
    for m in Software Hardware/Copy Hardware/Direct Shaders/Copy Shaders/Direct; do
      echo "== $m"
      watch "$m" "$demo"
    done
    ;;
  bikes)
    for n in 1 20 40; do
      echo "== $n robots"
      watch Software "$(record "$n")"
    done
    ;;
  *)
    echo "usage: $0 methods|bikes" >&2
    exit 2
    ;;
esac
