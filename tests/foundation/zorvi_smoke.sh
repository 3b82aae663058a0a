#!/bin/sh
# zorvi leaves its main loop after --run-for, and on SIGINT, with status 0.
set -u
zorvi="$1"
ZORVI_HOME=$(mktemp -d)
export ZORVI_HOME
trap 'rm -rf "$ZORVI_HOME"' EXIT
"$zorvi" --headless --run-for 0.1 || { echo "timed run failed"; exit 1; }
log="$ZORVI_HOME/run.log"
"$zorvi" --headless >"$log" 2>&1 &
pid=$!
# Signal only once it has started (a loaded machine can take a while to load the program).
i=0
until grep -q "starting" "$log" 2>/dev/null; do
  i=$((i + 1))
  if [ "$i" -gt 200 ]; then
    kill -KILL "$pid"
    echo "zorvi did not start"
    exit 1
  fi
  sleep 0.05
done
kill -INT "$pid"
i=0
while kill -0 "$pid" 2>/dev/null; do
  i=$((i + 1))
  if [ "$i" -gt 100 ]; then
    kill -KILL "$pid"
    echo "zorvi did not stop on SIGINT"
    exit 1
  fi
  sleep 0.1
done
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "zorvi exited with $status after SIGINT"; exit 1; }
