#!/bin/bash
# The installed program, from `cmake --install` into a temporary DESTDIR ("install") or
# from the Debian package that `make package` builds ("package": its control data is
# checked and its files are unpacked with dpkg-deb). Checks the tree (every file and
# nothing else, the desktop entry valid, the icon in the hicolor theme, the help pages
# whole), moves the installed prefix to another path and starts the moved program there
# on a virtual screen, from another folder, with the source and build trees hidden behind
# empty folders (a mount namespace of its own): the control map shows its window, and F1
# hands a stand-in xdg-open the help page from the moved prefix. The screenshot stays in
# the given folder (trovax-installed-<mode>.png).
# Usage: install_test.sh install <cmake> <build tree> <source tree> <install prefix> <libdir> <folder>
#        install_test.sh package <cpack> <build tree> <source tree> /usr <libdir> <folder>
set -u
mode=$1; tool=$2; build=$(cd "$3" && pwd); source=$(cd "$4" && pwd); prefix=$5; libdir=$6; out=$7
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_test ($mode): $*" >&2; exit 1; }
case "$work/" in "$build"/* | "$source"/*) fail "the temporary folder $work lies inside the trees" ;; esac

if [ "$mode" = install ]; then
  DESTDIR="$work/stage" "$tool" --install "$build" >"$work/install.log" 2>&1 ||
    fail "the install failed: $(cat "$work/install.log")"
else
  "$tool" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/package.log" 2>&1 ||
    fail "the package was not built: $(cat "$work/package.log")"
  deb=$(ls "$work"/package/trovax_*_amd64.deb 2>/dev/null)
  [ -f "$deb" ] || fail "no trovax_<version>_amd64.deb: $(ls "$work/package")"
  dpkg-deb -x "$deb" "$work/stage" || fail "dpkg-deb cannot unpack $deb"
  [ "$(dpkg-deb -f "$deb" Package)" = trovax ] || fail "the package is not named trovax"
  # Each library the program and libkeylib link, other than libkeylib itself, comes from
  # a Debian package that the package depends on.
  depends=$(dpkg-deb -f "$deb" Depends)
  for binary in "$work/stage$prefix/bin/trovax" "$work/stage$prefix/$libdir/libkeylib.so.1"; do
    for needed in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [ "$needed" = libkeylib.so.1 ] && continue
      path=$(ldd "$binary" | awk -v n="$needed" '$1 == n { print $3 } $1 ~ "/" n "$" { print $1 }')
      [ -n "$path" ] || fail "$needed of $binary is not found on this system"
      # dpkg knows a library under one of its names (/lib is /usr/lib here).
      real=$(realpath "$path")
      owner=$(dpkg -S "$path" "$real" "${real#/usr}" 2>/dev/null | head -1 | cut -d: -f1)
      [ -n "$owner" ] || fail "no Debian package holds $path"
      case ", $depends," in *", $owner "* | *", $owner,"*) ;;
        *) fail "Depends lacks $owner (for $needed): $depends" ;;
      esac
    done
  done
  apt-get install -s "$deb" >"$work/apt.log" 2>&1 || fail "apt would not install the package: $(cat "$work/apt.log")"
fi
root="$work/stage$prefix"

# Every installed file, and nothing else (no test module, no build leftovers).
expected=$(
  {
    printf '%s\n' bin/trovax share/applications/trovax.desktop share/icons/hicolor/32x32/apps/trovax.png \
      include/keylib.h "$libdir/libkeylib.so" "$libdir/libkeylib.so.1" "$libdir/libkeylib.so.1.0.0" \
      "$libdir/pkgconfig/keylib.pc"
    (cd "$source/resources/help" && find . -type f | sed 's|^\./|share/trovax/help/|')
  } | sort)
installed=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] ||
  fail "the installed files differ from the expected ones:$(echo; diff <(echo "$expected") <(echo "$installed"))"
diff -r "$source/resources/help" "$root/share/trovax/help" >/dev/null || fail "the installed help pages differ"
[ -x "$root/bin/trovax" ] || fail "bin/trovax is not executable"

entry="$root/share/applications/trovax.desktop"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
for key in Name 'Name\[ru\]' Comment 'Comment\[ru\]' Categories; do
  grep -q "^$key=." "$entry" || fail "the desktop entry has no ${key//\\/}"
done
grep -qx 'Exec=trovax' "$entry" || fail "the desktop entry does not start bin/trovax"
grep -qx 'Icon=trovax' "$entry" || fail "the desktop entry does not name the installed icon"
[ "$(identify -format '%m %wx%h' "$root/share/icons/hicolor/32x32/apps/trovax.png")" = "PNG 32x32" ] ||
  fail "the icon is no 32x32 PNG"
runpath=$(readelf -d "$root/bin/trovax" | grep -E 'RPATH|RUNPATH')
case "$runpath" in *"$build"* | *"$source"*) fail "the installed program's run path leads into the trees: $runpath" ;; esac

# The installed prefix moves away from the path it was installed under.
moved="$work/elsewhere"
mv "$root" "$moved"

# Both trees are hidden from the program when this system lets a mount namespace be made
# (as root, or through a user namespace); otherwise the moved copy and the checked help
# path are the test.
hide=""
mkdir -p "$work/probe"
for how in "unshare --mount" "unshare --user --map-root-user --mount"; do
  if $how -- sh -c 'mount -t tmpfs -o size=4k tmpfs "$1"' sh "$work/probe" 2>/dev/null; then
    hide=$how
    break
  fi
done
[ -n "$hide" ] || echo "install_test ($mode): note: no mount namespace here, the trees stay visible to the program"

# A stand-in for xdg-open that records the path it was given.
mkdir -p "$work/opener"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened"\n' "$work" > "$work/opener/xdg-open"
chmod +x "$work/opener/xdg-open"

export GUI_COMMON="$(cd "$(dirname "$0")" && pwd)/../../gui_common.sh"
cat > "$work/inner.sh" <<'INNER'
#!/bin/bash
set -u
work=$1; moved=$2; build=$3; source=$4; hide=$5; out=$6; mode=$7
fail() { echo "install_test ($mode): $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
. "$GUI_COMMON"
use_private_home "$work/home"
unset TROVAX_HELP_DIR TROVAX_DEPLOYMENT
export TROVAX_UI_MAP="$work/home/ui.map" PATH="$work/opener:$PATH"
map=$TROVAX_UI_MAP

# Waits up to 10 seconds for a line of the control map that starts with $1.
wait_in_map() {
  for _ in $(seq 1 50); do
    grep -q "^$1" "$map" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

log="$work/program.log"
# Inside the namespace an empty folder lies over the build tree, then over the source
# tree (a tree already hidden inside the other is left alone).
cd "$work/home"
if [ -n "$hide" ]; then
  $hide -- sh -c 'for d in "$1" "$2"; do [ -d "$d" ] || continue; mount -t tmpfs -o ro,size=4k tmpfs "$d" || exit 97; done
                  shift 2; exec "$@"' sh "$build" "$source" "$moved/bin/trovax" >"$log" 2>&1 &
else
  "$moved/bin/trovax" >"$log" 2>&1 &
fi
pid=$!
wait_for_window
wait_in_map "sheet	1	" || fail "the control map shows no window: $(cat "$map" 2>/dev/null) $(cat "$log")"

# F1 on the first page asks for its help page; without a window manager the keys go to
# the window under the pointer.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $(( X + WIDTH / 2 )) $(( Y + 10 ))
xdotool key F1
for _ in $(seq 1 50); do
  [ -s "$work/opened" ] && break
  sleep 0.2
done
import -window root "$out/trovax-installed-$mode.png"
[ -s "$work/opened" ] ||
  fail "F1 opened no help page; shown: $(grep '^box' "$map" | cut -f2,8 | tr '\n' ' ') $(cat "$log")"
want="$moved/share/trovax/help/en/generate.htm"
[ "$(cat "$work/opened")" = "$want" ] || fail "F1 opened '$(cat "$work/opened")', not $want"
grep -q '^box' "$map" && fail "a message box came: $(grep '^box' "$map" | cut -f2,8 | tr '\n' ' ')"

exit_program
echo "install_test ($mode): the moved program showed its window and opened $want${hide:+ (trees hidden by $hide)}"
INNER
chmod +x "$work/inner.sh"
timeout -k 5 100 "$(dirname "$0")/../../virtual_screen.sh" \
  "$work/inner.sh" "$work" "$moved" "$build" "$source" "$hide" "$out" "$mode"
