# Functions that drive X windows for the window tests, sourced by bash
# scripts that set timeout (seconds for each wait) and keep helper_pid (the
# running drag helper, for their cleanup).

# Prints the first visible window whose title is exactly $1, waiting for it.
wait_window() {
  local deadline=$((SECONDS + timeout)) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  echo "$(basename "$0"): no window titled '$1' within ${timeout}s" >&2
  return 1
}

# Sets cx, cy to the centre of window $1.
centre_of() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  cx=$((X + WIDTH / 2))
  cy=$((Y + HEIGHT / 2))
}

# Drags FILES (one drop) from the drag helper's window onto window TARGET
# with the mouse, as a person does, and waits for the helper to end.
# Usage: drag_files HELPER TARGET FILE...
drag_files() {
  local helper=$1 target=$2 source_window sx sy tx ty step deadline
  shift 2
  "$helper" "$@" &
  helper_pid=$!
  source_window=$(wait_window "yqtb drag source")
  sleep 0.3
  centre_of "$source_window"; sx=$cx sy=$cy
  centre_of "$target"; tx=$cx ty=$cy
  xdotool mousemove "$sx" "$sy"
  sleep 0.2
  xdotool mousedown 1
  for step in $(seq 1 20); do
    xdotool mousemove $((sx + (tx - sx) * step / 20)) $((sy + (ty - sy) * step / 20))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  deadline=$((SECONDS + timeout))
  while kill -0 "$helper_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill "$helper_pid" 2>/dev/null || true
  wait "$helper_pid" 2>/dev/null || true
  helper_pid=
}

# Waits until FILE holds a line containing TEXT; false after the time limit.
# Usage: wait_console FILE TEXT
wait_console() {
  local deadline=$((SECONDS + timeout))
  until grep -qF -- "$2" "$1" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
  grep -qF -- "$2" "$1" 2>/dev/null && return 0
  echo "$(basename "$0"): the console did not show '$2' within ${timeout}s" >&2
  return 1
}

# Checks a probe's run: the first lines of OUT are EXPECTED (the console may
# end with a status line), and OUT is the console file CONSOLE line for line.
# Usage: check_probe_console OUT CONSOLE EXPECTED_LINE...
check_probe_console() {
  local out=$1 console=$2 actual
  shift 2
  actual=$(head -n $# "$out")
  if [ "$actual" != "$(printf '%s\n' "$@")" ]; then
    echo "FAIL: console lines differ" >&2
    diff <(printf '%s\n' "$@") <(echo "$actual") >&2 || true
    return 1
  fi
  if ! diff <(cat "$console"; echo) "$out" >&2; then
    echo "FAIL: the window's text differs from the console's" >&2
    return 1
  fi
}
