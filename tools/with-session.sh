#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb), a private D-Bus session and an unlocked
# Secret Service (gnome-keyring), the way a signed-in desktop would provide them.
#   tools/with-session.sh COMMAND [ARGS...]
set -euo pipefail

if [[ -z "${VORNIX_SESSION_READY:-}" ]]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 1 100); do
    [[ -s "$display_file" ]] && break
    sleep 0.1
  done
  [[ -s "$display_file" ]] || { echo "with-session: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$display_file")"
  export VORNIX_SESSION_READY=1
  # A throwaway keyring home so the user's own keyring is never touched.
  keyring_home=$(mktemp -d)
  export XDG_DATA_HOME_FOR_KEYRING="$keyring_home"
  set +e
  dbus-run-session -- bash -c '
    export XDG_DATA_HOME="$XDG_DATA_HOME_FOR_KEYRING" XDG_RUNTIME_DIR="$XDG_DATA_HOME_FOR_KEYRING"
    echo -n vornix-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    unset XDG_DATA_HOME XDG_RUNTIME_DIR
    exec "$@"' bash "$@"
  status=$?
  set -e
  rm -rf "$keyring_home"
  exit $status
fi
exec "$@"
