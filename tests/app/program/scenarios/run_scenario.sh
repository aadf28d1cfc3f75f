#!/bin/bash
# One scenario on a virtual screen of its own, ended after 60 seconds at the latest.
# Usage: run_scenario.sh <program> <key_check> <key server script> <screenshot folder> <name>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../gui_common.sh"
use_test_locales || exit 1
exec timeout -k 5 60 "$here/../../virtual_screen.sh" python3 "$here/scenarios.py" "$@"
