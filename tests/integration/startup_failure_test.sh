#!/usr/bin/env bash
# Without a display the app cannot build its window: it says why and exits non-zero.
#   startup_failure_test.sh APP
set -uo pipefail
app=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
err=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" "$app" 2>&1 >/dev/null)
status=$?
if [[ $status -eq 0 ]]; then
  echo "FAIL: the app exited 0 without a display" >&2
  exit 1
fi
if [[ "$err" != "error while running Vornix Workflow App: "* ]]; then
  echo "FAIL: unexpected message: $err" >&2
  exit 1
fi
echo "ok: exit $status with \"$err\""
