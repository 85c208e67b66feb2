#!/usr/bin/env bash
# Checks that the host's include arrows point down only:
#   core  <-  platform, engine, bridge  <-  commands  <-  app
# core is pure: no system, GUI or store headers either. Prints each include that breaks a
# rule and exits 1 when there is any.
set -euo pipefail
cd "$(dirname "$0")/../src"

status=0
# forbid LAYER PATTERN WHY: no file below LAYER may include a header matching PATTERN.
forbid() {
  local hits
  hits=$(grep -rnE "^#include [\"<]($2)" "$1" || true)
  if [[ -n "$hits" ]]; then
    echo "src/$1 must not include $3:" >&2
    sed 's|^|  src/|' <<<"$hits" >&2
    status=1
  fi
}

forbid core 'engine/|platform/|bridge/|commands/|app/' 'a layer above it'
forbid core 'unistd\.h|fcntl\.h|sys/|spawn\.h|pthread\.h|signal\.h|poll\.h|glib|gio/|gtk/|webkit|libsecret/|sqlite3\.h|thread>|mutex>|future>' \
  'system, threading, GUI or store headers (it is pure)'
forbid platform 'engine/|bridge/|commands/|app/' 'a layer above it'
forbid engine 'bridge/|commands/|app/' 'a layer above it'
forbid bridge 'engine/|platform/|commands/|app/' 'anything but core'
forbid commands 'bridge/|app/' 'a layer above it'
exit $status
