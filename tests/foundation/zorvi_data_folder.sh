#!/bin/sh
# zorvi and a hostile data folder. One that cannot be made stops the program at once, with the
# folder and the reason on stderr and an error status. FIFOs named like its files neither block
# it nor keep a signal from stopping it.
set -u
zorvi="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*"
  [ -f "$work/err" ] && sed 's/^/  stderr: /' "$work/err" | head -20
  exit 1
}

# refused NAME REASON VAR=VALUE...: zorvi must stop by itself, not with 0, naming the reason.
refused() {
  name=$1
  reason=$2
  shift 2
  env -u ZORVI_HOME -u XDG_DATA_HOME "$@" timeout -k 5 30 "$zorvi" --headless --run-for 10 >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "$name: zorvi kept running without its data folder"
  [ "$status" -ne 0 ] || fail "$name: zorvi reported success without its data folder"
  grep -q "cannot use the data folder" "$work/err" || fail "$name: nothing said about the data folder"
  grep -q "$reason" "$work/err" || fail "$name: the reason ($reason) is not given"
}

: >"$work/a-file"
refused "XDG_DATA_HOME is a file" "$work/a-file/zorvi: Not a directory" XDG_DATA_HOME="$work/a-file"
refused "ZORVI_HOME below a file" "Not a directory" ZORVI_HOME="$work/a-file/zorvi"
long="$work/$(printf '%0300d' 0)"
refused "a folder name too long" "too long" ZORVI_HOME="$long"

# FIFOs where the data files should be: the program runs and stops as usual.
home="$work/home"
mkdir -p "$home/Analytics"
for f in settings.json permissions.json push-token defaults.json Analytics/events.jsonl; do
  mkfifo "$home/$f" || fail "mkfifo $f"
done
ZORVI_HOME="$home" timeout -k 5 60 "$zorvi" --headless --run-for 0.5 >"$work/out" 2>"$work/err"
status=$?
[ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "FIFOs in the data folder: zorvi blocked (status $status)"
[ "$status" -eq 0 ] || fail "FIFOs in the data folder: zorvi exited with $status"

for f in settings.json permissions.json push-token defaults.json; do
  rm -f "$home/$f"
  mkfifo "$home/$f"
done
ZORVI_HOME="$home" "$zorvi" --headless >"$work/err" 2>&1 &
pid=$!
i=0
until grep -q "starting" "$work/err" 2>/dev/null; do
  i=$((i + 1))
  [ "$i" -le 400 ] || { kill -KILL "$pid"; fail "FIFOs in the data folder: zorvi did not start"; }
  sleep 0.05
done
sleep 0.5
kill -TERM "$pid"
i=0
while kill -0 "$pid" 2>/dev/null; do
  i=$((i + 1))
  [ "$i" -le 150 ] || { kill -KILL "$pid"; fail "FIFOs in the data folder: SIGTERM did not stop zorvi"; }
  sleep 0.1
done
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "FIFOs in the data folder: zorvi exited with $status after SIGTERM"
exit 0
