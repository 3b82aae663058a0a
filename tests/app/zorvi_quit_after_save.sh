#!/bin/sh
# Photos saved just before the program quits are written whole before its last log line
# ("zorvi stopped"), not during the teardown of its statics: quit_after_save.flow taps save
# (the edited picture, then the unedited photo) and ends at once.
set -u
zorvi="$1"
flow="$2"
ZORVI_HOME=$(mktemp -d)
export ZORVI_HOME ZORVI_HEADLESS=1
out=$(mktemp -d)
trap 'rm -rf "$ZORVI_HOME" "$out"' EXIT
log="$out/run.log"
if ! "$zorvi" --grant-camera --grant-photos --flow "$flow" --flow-out "$out" >"$log" 2>&1; then
  cat "$log"
  echo "the flow failed"
  exit 1
fi
fail() {
  cat "$log"
  echo "$1"
  exit 1
}
stopped=$(grep -n "zorvi stopped" "$log" | cut -d: -f1)
[ -n "$stopped" ] || fail "the program did not log its stop"
saved=$(head -n "$stopped" "$log" | grep -c "Album: saved")
[ "$saved" -eq 2 ] || fail "$saved photos saved before the program stopped, not 2"
photos=0
for f in "$ZORVI_HOME"/Album/* "$ZORVI_HOME"/Album/.[!.]*; do
  [ -e "$f" ] || continue
  case "$(basename "$f")" in
  IMG_*.jpg) ;;
  *) fail "left in the album: $f" ;;
  esac
  [ "$(head -c 2 "$f" | od -An -tx1 | tr -d ' \n')" = ffd8 ] || fail "$f does not start as a JPEG"
  [ "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' \n')" = ffd9 ] || fail "$f is not whole"
  photos=$((photos + 1))
done
[ "$photos" -eq 2 ] || fail "$photos photos in the album, not 2"
