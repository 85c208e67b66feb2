#!/usr/bin/env bash
# Installs what the build and the tests need and is not yet on this machine:
# Debian packages (apt-get as root, or through sudo) and the npm packages (npm ci).
#   tools/install-deps.sh PACKAGE...
#   tools/install-deps.sh --check PACKAGE...   installs nothing; names what is missing, exit 1
set -euo pipefail
cd "$(dirname "$0")/.."

check_only=0
if [[ "${1:-}" == "--check" ]]; then
  check_only=1
  shift
fi

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# Node.js 20 or newer with npm; Debian's own packages when the machine has none.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
npm_stale=0
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm_stale=1
fi

if ((check_only)); then
  if ((${#missing[@]} || npm_stale)); then
    ((${#missing[@]})) && echo "Missing Debian packages: ${missing[*]}" >&2
    ((npm_stale)) && echo "The npm packages are missing or older than package-lock.json." >&2
    echo "Run 'make deps' to install them." >&2
    exit 1
  fi
  exit 0
fi

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# npm ci when node_modules is missing or older than the lock file.
if ((npm_stale)); then
  echo "Installing npm packages (npm ci)"
  npm ci --no-audit --no-fund --loglevel=error
fi
