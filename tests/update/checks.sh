# shellcheck shell=bash
# Named checks for the packaging tests: each prints "ok: …" or "FAILED: …", and
# finish_checks prints "N passed, N failed" and fails when any check failed.
#   source "$(dirname "$0")/checks.sh"; check "what it protects" COMMAND...; finish_checks
passed=0
failures=0

check() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

finish_checks() {
  echo "$passed passed, $failures failed"
  [[ $failures -eq 0 ]]
}
