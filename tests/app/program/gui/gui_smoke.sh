#!/bin/bash
# Starts the program on a virtual screen with its registry file in a temporary folder,
# waits for its window, takes a screenshot, checks the title and that the picture is not
# blank, closes the program with "Exit" and checks that the settings were written.
# Usage: gui_smoke.sh <program> <folder for the screenshot>
set -u
program=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export GUI_COMMON="$(cd "$(dirname "$0")" && pwd)/../../gui_common.sh"
cat > "$work/inner.sh" <<'INNER'
#!/bin/bash
set -u
program=$1; out=$2; work=$3
fail() { echo "gui_smoke: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
. "$GUI_COMMON"
use_private_home "$work"

log="$work/program.log"
"$program" >"$log" 2>&1 &
pid=$!
wait_for_window

title=$(xdotool getwindowname "$window")
case "$title" in
  [0-9]*.[0-9]*.[0-9]*.[0-9]*) ;;
  *) fail "unexpected window title '$title'" ;;
esac

shot="$out/trovax-smoke.png"
import -window root "$shot" || fail "import failed"
colours=$(identify -format '%k' "$shot")
[ "${colours:-0}" -gt 16 ] || fail "the screenshot looks blank ($colours colours)"

exit_program
grep -q 'Varnholt' "$TROVAX_REGISTRY_FILE" 2>/dev/null || fail "the settings were not written"
echo "gui_smoke: title '$title', $colours colours, screenshot $shot"
INNER
chmod +x "$work/inner.sh"
timeout -k 5 100 "$(dirname "$0")/../../virtual_screen.sh" "$work/inner.sh" "$program" "$out" "$work"
