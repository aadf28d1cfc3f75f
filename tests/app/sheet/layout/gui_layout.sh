#!/bin/bash
# Runs the layout check on a 1024x768 virtual screen, once in English and once in
# Russian, each with its own registry file and folders.
# Usage: gui_layout.sh <gui_layout_check> <folder for the screenshots>
set -u
checker=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(cd "$(dirname "$0")" && pwd)/../../gui_common.sh"
use_test_locales || exit 1

cat > "$work/inner.sh" <<'INNER'
#!/bin/bash
set -u
checker=$1; out=$2; work=$3
status=0
for lang in en_US.UTF-8 ru_RU.UTF-8; do
  home="$work/$lang"
  mkdir -p "$home/run" "$home/tmp" "$home/config"
  chmod 700 "$home/run"
  env TROVAX_REGISTRY_FILE="$home/config/registry.reg" XDG_RUNTIME_DIR="$home/run" \
      TMPDIR="$home/tmp" XDG_CONFIG_HOME="$home/config" HOME="$home" \
      LC_ALL="$lang" LANG="$lang" NO_AT_BRIDGE=1 \
      "$checker" "$out" || status=1
done
exit $status
INNER
chmod +x "$work/inner.sh"
timeout -k 5 110 "$(dirname "$0")/../../virtual_screen.sh" --size 1024x768 "$work/inner.sh" "$checker" "$out" "$work"
