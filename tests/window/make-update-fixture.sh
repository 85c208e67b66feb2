#!/usr/bin/env bash
# Writes what the end-to-end self-update test builds its two apps from (into OUT_DIR):
# a minisign key pair made for the test (no password, never committed), and the identity
# files of the installed copy (VERSION) and of the newer release (VERSION with the last
# part raised), both trusting that key and asking the loopback hub of fixture.json.
#   tests/window/make-update-fixture.sh OUT_DIR VERSION IDENTITY_TEMPLATE
set -euo pipefail

[[ $# -eq 3 ]] || { echo "usage: tests/window/make-update-fixture.sh OUT_DIR VERSION IDENTITY_TEMPLATE" >&2; exit 2; }
out=$1 installed=$2 template=$3
[[ $installed =~ ^([0-9]+\.[0-9]+\.)([0-9]+)$ ]] || { echo "update fixture: $installed is not x.y.z" >&2; exit 1; }
release=${BASH_REMATCH[1]}$((BASH_REMATCH[2] + 1))
hub="http://127.0.0.1:${UPDATE_FIXTURE_HUB_PORT:-47614}/api/v1"

mkdir -p "$out"
rm -f "$out/test.pub" "$out/test.key"
minisign -G -W -p "$out/test.pub" -s "$out/test.key" >/dev/null
key=$(base64 -w0 "$out/test.pub")

identity() {
  sed -e "s|@VORNIX_IDENTITY_VERSION@|$1|" -e "s|@VORNIX_IDENTITY_HUB_BASE_URL@|$hub|" \
    -e "s|@VORNIX_IDENTITY_UPDATE_PUBLIC_KEY@|$key|" "$template" >"$2"
}
identity "$installed" "$out/identity-installed.cpp"
identity "$release" "$out/identity-release.cpp"
printf '{"installedVersion":"%s","releaseVersion":"%s","hubBaseUrl":"%s","secretKey":"%s"}\n' \
  "$installed" "$release" "$hub" "$out/test.key" >"$out/fixture.json"
