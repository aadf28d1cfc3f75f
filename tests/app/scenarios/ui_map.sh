# Shell helpers over the control map the program writes when TROVAX_UI_MAP names a file
# (lines: owner, id, x, y, width, height, state, text; tab-separated). Source this file.

# ui_find <owner> <id>: the control's line, waiting up to 10 seconds; fails when absent.
ui_find() {
  local line
  for _ in $(seq 1 100); do
    line=$(awk -F'\t' -v o="$1" -v i="$2" '$1 == o && $2 == i { print; exit }' "$TROVAX_UI_MAP" 2>/dev/null)
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.1
  done
  return 1
}

# ui_click <owner> <id>: a click in the middle of the control.
ui_click() {
  local line
  line=$(ui_find "$1" "$2") || return 1
  xdotool mousemove $(echo "$line" | awk -F'\t' '{ print int($3 + $5 / 2), int($4 + $6 / 2) }') click 1
}

# ui_tab <text>: a click on the tab item showing the text.
ui_tab() {
  local line
  for _ in $(seq 1 100); do
    line=$(awk -F'\t' -v t="$1" '$1 == "tab" && $8 == t { print; exit }' "$TROVAX_UI_MAP" 2>/dev/null)
    [ -n "$line" ] && break
    sleep 0.1
  done
  [ -n "$line" ] || return 1
  xdotool mousemove $(echo "$line" | awk -F'\t' '{ print int($3 + $5 / 2), int($4 + $6 / 2) }') click 1
}

# ui_text <owner> <id>: the control's text as the map has it.
ui_text() { ui_find "$1" "$2" | cut -f8; }
