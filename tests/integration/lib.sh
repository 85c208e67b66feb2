# shellcheck shell=bash
# Shared start of the integration tests that drive the real app. Source it first thing:
#   source "$(dirname "$0")/lib.sh"
# It re-runs the test inside its own X display and D-Bus session (tools/with-session.sh), gives it
# a fresh HOME and XDG folders under $work, and stops the app ($pid) and any helper processes
# (helper_pids) and removes $work on exit. The app's output goes to $log.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ -z "${VORNIX_SESSION_READY:-}" ]]; then
  exec "$here/../../tools/with-session.sh" "$0" "$@"
fi

work=$(mktemp -d)
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
log="$work/app.log"

pid=""
helper_pids=()
cleanup() {
  if [[ -n "$pid" ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  for helper_pid in "${helper_pids[@]}"; do
    kill "$helper_pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- app log ---" >&2
  tail -n 40 "$log" >&2 || true
  exit 1
}

wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$1
  shift
  for _ in $(seq 1 $((limit * 10))); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The main window, not the status-bar item (which carries the same title). A window that
# goes away while the tree is being read makes xwininfo fail ("Bad Window"), so the tree is
# read again; an empty answer means no such window (yet).
find_window() {
  local tree
  for _ in 1 2 3 4 5; do
    if tree=$(xwininfo -root -tree 2>/dev/null); then
      awk '/"Vornix Workflow": \(/ && !/vornix-workflow-status-bar/ {print $1; exit}' <<<"$tree"
      return 0
    fi
    sleep 0.1
  done
  return 0
}
window_exists() { [[ -n "$(find_window)" ]]; }
window_mapped() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
window_unmapped() { xwininfo -id "$1" | grep -q 'Map State: IsUnMapped'; }
