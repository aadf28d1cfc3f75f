#!/bin/bash
# Runs a command on a virtual screen of its own: xvfb-run with a free display number,
# the server started with -noreset. Without it Xvfb resets when its last client leaves,
# and a program that connects in that moment is refused ("cannot open the display"); the
# window tests start and end many clients in a row.
# Usage: virtual_screen.sh [--size WIDTHxHEIGHT] command [arguments...]
# The screen is 1280x1024 at 24 bits unless a size is given.
size=1280x1024
if [ "${1:-}" = --size ]; then
  size=$2
  shift 2
fi
exec xvfb-run -a -s "-screen 0 ${size}x24 -noreset" "$@"
