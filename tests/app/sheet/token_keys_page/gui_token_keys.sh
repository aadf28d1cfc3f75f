#!/bin/bash
# The token keys page of the real program on a virtual screen, over a SoftHSM2 token of
# its own that holds one key pair: picks the page, types the PIN, presses "Show", checks
# that rows appeared in the private-key list and that no message box came, and keeps the
# screenshot (trovax-token-keys.png).
# Usage: gui_token_keys.sh <program> <folder for the screenshot>
set -u
program=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tokens"

export GUI_COMMON="$(cd "$(dirname "$0")" && pwd)/../../gui_common.sh"
cat > "$work/inner.sh" <<'INNER'
#!/bin/bash
set -u
program=$1; out=$2; work=$3
fail() { echo "gui_token_keys: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
. "$GUI_COMMON"
use_private_home "$work"

softhsm=/usr/lib/softhsm/libsofthsm2.so
[ -r "$softhsm" ] || fail "SoftHSM2 is not installed"
export SOFTHSM2_CONF="$work/softhsm2.conf"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n' \
  "$work/tokens" > "$SOFTHSM2_CONF"
softhsm2-util --init-token --free --label gui --so-pin 9876-officer --pin 1234 >/dev/null ||
  fail "the token could not be initialised"
pkcs11-tool --module "$softhsm" --login --pin 1234 --keypairgen --key-type rsa:1024 \
  --label quilo1001 --id 01 >/dev/null 2>&1 || fail "the key pair could not be made"
# Engine 2's module is SoftHSM2; no other token module is found.
for name in JCPKCS11_2_DLL RTPKCS11_DLL KTPKCS11ECP_DLL ISBC_PKCS11_MAIN_DLL; do
  export "TROVAX_MODULE_$name=$work/missing.so"
done
export TROVAX_MODULE_ETPKCS11_DLL=$softhsm

log="$work/program.log"
"$program" >"$log" 2>&1 &
pid=$!
wait_for_window
eval "$(xdotool getwindowgeometry --shell "$window")"

# By keyboard, whatever the layout: the next tab ("Keys on Token"), from its device list
# to the password edit, the PIN, and Enter for the default button ("Show").
xdotool windowfocus --sync "$window" || fail "the window cannot take the focus"
sleep 0.5
xdotool key ctrl+Next
sleep 1
xdotool key Tab
sleep 0.3
xdotool type --delay 50 1234
sleep 0.5
before="$work/before.png"
import -window root "$before" || fail "import failed"
xdotool key Return
sleep 2
shot="$out/trovax-token-keys.png"
import -window root "$shot" || fail "import failed"

windows=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
[ "$windows" -eq 1 ] || fail "a message box came up ($windows windows); see $shot"
# The private-key list (dialog units 10,62 + 299x110 of the page, the upper middle of
# the window) got rows.
list="$(( WIDTH * 8 / 10 ))x$(( HEIGHT / 4 ))+$(( X + WIDTH / 10 ))+$(( Y + HEIGHT / 4 ))"
convert "$before" -crop "$list" "$work/list-before.png" || fail "convert failed"
convert "$shot" -crop "$list" "$work/list-after.png" || fail "convert failed"
changed=$(compare -metric AE "$work/list-before.png" "$work/list-after.png" null: 2>&1)
[ "${changed%%.*}" -gt 100 ] 2>/dev/null || fail "the private-key list did not change ($changed pixels); see $shot"

exit_program
echo "gui_token_keys: $changed pixels of the private-key list changed, screenshot $shot"
INNER
chmod +x "$work/inner.sh"
timeout -k 5 100 "$(dirname "$0")/../../virtual_screen.sh" "$work/inner.sh" "$program" "$out" "$work"
