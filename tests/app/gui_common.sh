# Steps the window tests share, sourced by their scripts (most of them inside the
# virtual screen). The sourcing script defines fail() and starts the program with its
# pid in $pid; the log of the program is $log.

# Makes `dir` the program's home, with its own registry file and runtime, temporary and
# settings folders, in `locale` (C.UTF-8 when none is given).
use_private_home() {
  local dir=$1 locale=${2:-C.UTF-8}
  mkdir -p "$dir/run" "$dir/tmp" "$dir/config"
  chmod 700 "$dir/run"
  export TROVAX_REGISTRY_FILE="$dir/config/registry.reg"
  export XDG_RUNTIME_DIR="$dir/run" TMPDIR="$dir/tmp" XDG_CONFIG_HOME="$dir/config"
  export HOME="$dir" LC_ALL="$locale" LANG="$locale" NO_AT_BRIDGE=1
}

# Sets $window to the program's visible window, or fails within 30 seconds.
wait_for_window() {
  window=""
  for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing a window: $(cat "$log")"
    sleep 0.2
  done
  [ -n "$window" ] || fail "no window within 30 seconds"
  sleep 2  # let GTK finish drawing
}

# Clicks "Exit", the right-hand button of the bottom strip (its centre 8 horizontal base
# units in from the right edge, 20 pixels up from the bottom), and waits for the program
# to end without an error.
exit_program() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $(( X + WIDTH - 8 * WIDTH * 4 / 333 )) $(( Y + HEIGHT - 20 )) click 1
  for _ in $(seq 1 75); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after Exit"
  wait "$pid" || fail "the program ended with an error: $(cat "$log")"
}

# The window tests run in en_US.UTF-8 and ru_RU.UTF-8. Where the system lacks either,
# both are made with localedef (no root needed) into $TROVAX_TEST_LOCALES, kept in the
# build tree so that they are made once, and LOCPATH names that folder.
use_test_locales() {
  local have
  have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]')
  if grep -qx 'en_us.utf8' <<<"$have" && grep -qx 'ru_ru.utf8' <<<"$have"; then return 0; fi
  local dir=${TROVAX_TEST_LOCALES:-${TMPDIR:-/tmp}/trovax-test-locales-$(id -u)}
  local name part
  mkdir -p "$dir" || return 1
  for name in en_US ru_RU; do
    [ -f "$dir/$name.UTF-8/LC_TIME" ] && continue
    part="$dir/.$name.$$"
    rm -rf "$part"
    # localedef may warn and still make the locale; what it made decides.
    localedef -i "$name" -f UTF-8 "$part" >/dev/null 2>&1
    if [ ! -f "$part/LC_TIME" ]; then
      rm -rf "$part"
      echo "the locale $name.UTF-8 could not be made in $dir" >&2
      return 1
    fi
    rm -rf "$dir/$name.UTF-8"
    mv "$part" "$dir/$name.UTF-8"
  done
  export LOCPATH="$dir"
}
