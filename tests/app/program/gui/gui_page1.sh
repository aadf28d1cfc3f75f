#!/bin/bash
# Page 1 of the real program on a virtual screen, once in English and once in Russian:
# the page comes up with the code-phrase rule in dark red, typing a phrase that meets
# every rule turns it dark green, and the two languages differ on screen. The
# screenshots stay in the given folder (trovax-page1-en.png, trovax-page1-ru.png, and
# the -typed ones after the phrase).
# Usage: gui_page1.sh <program> <folder for the screenshots>
set -u
program=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export GUI_COMMON="$(cd "$(dirname "$0")" && pwd)/../../gui_common.sh"
. "$GUI_COMMON"
use_test_locales || exit 1
cat > "$work/inner.sh" <<'INNER'
#!/bin/bash
set -u
program=$1; out=$2; work=$3
export NO_AT_BRIDGE=1
fail() { echo "gui_page1: ${lang:+$lang: }$*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
. "$GUI_COMMON"

# Pixels near a colour in a picture.
count() { convert "$1" -fuzz 12% -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:; }

run_language() {
  local lang=$1 locale=$2
  local home="$work/$lang"
  (
    use_private_home "$home" "$locale" 2>/dev/null
    cd "$home" && exec "$program" >"$home/program.log" 2>&1
  ) &
  pid=$!
  log="$home/program.log"
  wait_for_window

  shot="$out/trovax-page1-$lang.png"
  import -window root "$shot" || fail "import failed"
  [ "$(count "$shot" 'rgb(127,0,0)')" -gt 20 ] || fail "the phrase rule is not shown in dark red"
  [ "$(count "$shot" 'rgb(0,127,0)')" -eq 0 ] || fail "dark green before any phrase"

  # The code-phrase edit lies at dialog units (39, 219, 98, 14) of the page; the page's
  # origin sits 4 pixels inside the sheet and below the tab strip (about 40 pixels from
  # the sheet's top), the horizontal base unit follows from the sheet's width of 333
  # dialog units and the vertical one from the templates' 8-point font (13 pixels for 8
  # units).
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local hx=$(( WIDTH * 100 / 333 ))  # pixels per 100 horizontal dialog units
  local top=$(( Y + 40 ))
  xdotool mousemove $(( X + 4 + 88 * hx / 100 + 4 )) $(( top + 226 * 1625 / 1000 )) click 1
  sleep 0.3
  xdotool type --delay 30 'Abcdefg1!'
  sleep 0.5
  typed="$out/trovax-page1-$lang-typed.png"
  import -window root "$typed" || fail "import failed"
  [ "$(count "$typed" 'rgb(0,127,0)')" -gt 20 ] || fail "a valid phrase did not turn the rule dark green"

  exit_program
  grep -q 'Varnholt' "$home/config/registry.reg" 2>/dev/null || fail "the settings were not written"
  pid=""
}

run_language en en_US.UTF-8
run_language ru ru_RU.UTF-8
difference=$(compare -metric AE "$out/trovax-page1-en.png" "$out/trovax-page1-ru.png" null: 2>&1)
[ "${difference%% *}" -gt 1000 ] 2>/dev/null || fail "the Russian page looks like the English one ($difference)"
echo "gui_page1: English and Russian page 1 shown, phrase rule red then green; screenshots in $out"
INNER
chmod +x "$work/inner.sh"
timeout -k 5 55 "$(dirname "$0")/../../virtual_screen.sh" "$work/inner.sh" "$program" "$out" "$work"
