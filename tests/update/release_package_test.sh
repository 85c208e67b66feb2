#!/usr/bin/env bash
# make release and make deb with the built app: the archive's layout and minisign signature,
# the refusal without a key, the updater installing that very archive from a loopback server,
# and the package's contents and Depends.
#   release_package_test.sh SOURCE_DIR APP_BINARY INSTALL_HELPER
set -euo pipefail
source_dir=$1 app=$2 helper=$3
tmp=$(mktemp -d)
server_pid=
trap '[[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
# shellcheck source=tests/update/checks.sh
source "$(dirname "$0")/checks.sh"
arch=$(uname -m)
archive="$tmp/out/vornix-workflow-0.1.10-linux-$arch.tar.gz"

# shellcheck disable=SC2016 # the inner script expands its own parameters
check "release refuses to run without a secret key" \
  bash -c '! env -u MINISIGN_SECRET_KEY "$0/tools/release.sh" "$1" 0.1.10 "$0/icons" "$2" 2>"$2.err" &&
           grep -q "set MINISIGN_SECRET_KEY" "$2.err"' "$source_dir" "$app" "$tmp/refused"

minisign -G -W -p "$tmp/release.pub" -s "$tmp/release.key" >/dev/null
MINISIGN_SECRET_KEY="$tmp/release.key" "$source_dir/tools/release.sh" "$app" 0.1.10 "$source_dir/icons" "$tmp/out" >/dev/null
expected_listing="vornix-workflow-0.1.10/
vornix-workflow-0.1.10/bin/
vornix-workflow-0.1.10/bin/vornix-workflow
vornix-workflow-0.1.10/lib/
vornix-workflow-0.1.10/lib/vornix-workflow/
vornix-workflow-0.1.10/lib/vornix-workflow/web-extensions/
vornix-workflow-0.1.10/lib/vornix-workflow/web-extensions/libvornix-direct-channel.so
vornix-workflow-0.1.10/share/
vornix-workflow-0.1.10/share/applications/
vornix-workflow-0.1.10/share/applications/com.vornixlabs.workflow.desktop
vornix-workflow-0.1.10/share/icons/
vornix-workflow-0.1.10/share/icons/hicolor/
vornix-workflow-0.1.10/share/icons/hicolor/128x128/
vornix-workflow-0.1.10/share/icons/hicolor/128x128/apps/
vornix-workflow-0.1.10/share/icons/hicolor/128x128/apps/com.vornixlabs.workflow.png
vornix-workflow-0.1.10/share/icons/hicolor/256x256/
vornix-workflow-0.1.10/share/icons/hicolor/256x256/apps/
vornix-workflow-0.1.10/share/icons/hicolor/256x256/apps/com.vornixlabs.workflow.png
vornix-workflow-0.1.10/share/icons/hicolor/32x32/
vornix-workflow-0.1.10/share/icons/hicolor/32x32/apps/
vornix-workflow-0.1.10/share/icons/hicolor/32x32/apps/com.vornixlabs.workflow.png
vornix-workflow-0.1.10/share/metainfo/
vornix-workflow-0.1.10/share/metainfo/com.vornixlabs.workflow.metainfo.xml"
check "the archive holds the release layout" test "$(tar -tzf "$archive")" = "$expected_listing"
check "the archive carries a minisign signature of the release key" \
  minisign -Vq -p "$tmp/release.pub" -m "$archive" -x "$archive.minisig"

# The updater installs this archive over an older per-user install.
mkdir -p "$tmp/home/.local/lib/vornix-workflow/0.1.9/bin"
printf '#!/bin/sh\necho old\n' >"$tmp/home/.local/lib/vornix-workflow/0.1.9/bin/vornix-workflow"
chmod 0755 "$tmp/home/.local/lib/vornix-workflow/0.1.9/bin/vornix-workflow"
ln -s 0.1.9 "$tmp/home/.local/lib/vornix-workflow/current"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$tmp/out" >"$tmp/server.log" 2>&1 &
server_pid=$!
until grep -q 'port [0-9]*' "$tmp/server.log"; do
  kill -0 "$server_pid" || { cat "$tmp/server.log"; exit 1; }
  sleep 0.1
done
port=$(grep -o 'port [0-9]*' "$tmp/server.log" | head -n1 | cut -d' ' -f2)
key_setting=$(base64 -w0 "$tmp/release.pub")
check "the updater installs the release archive" \
  "$helper" "$tmp/home/.local/lib/vornix-workflow" "http://127.0.0.1:$port/${archive##*/}" 0.1.10 \
  "$(stat -c %s "$archive")" "$archive.minisig" "$key_setting"
check "current names the released version" test "$(readlink "$tmp/home/.local/lib/vornix-workflow/current")" = 0.1.10
check "the installed program is the released one" \
  cmp -s "$app" "$tmp/home/.local/lib/vornix-workflow/0.1.10/bin/vornix-workflow"
check "the installed web process extension is the built one" \
  cmp -s "$(dirname "$app")/web-extensions/libvornix-direct-channel.so" \
  "$tmp/home/.local/lib/vornix-workflow/0.1.10/lib/vornix-workflow/web-extensions/libvornix-direct-channel.so"

"$source_dir/tools/make-deb.sh" "$app" 0.1.10 "$source_dir/icons" "$tmp/out" >/dev/null
deb="$tmp/out/vornix-workflow_0.1.10_$(dpkg --print-architecture).deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libsecret-1-0 "gnome-keyring | keepassxc" \
  fonts-noto-cjk; do
  check "the package depends on $package" grep -qF "$package" <<<"$depends"
done
# shellcheck disable=SC2016 # the inner script expands its own parameters
check "dpkg-deb -I shows the Depends" bash -c 'dpkg-deb -I "$0" | grep -q "^ Depends: "' "$deb"
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/vornix-workflow ./usr/lib/vornix-workflow/web-extensions/libvornix-direct-channel.so \
  ./usr/share/applications/com.vornixlabs.workflow.desktop \
  ./usr/share/icons/hicolor/256x256/apps/com.vornixlabs.workflow.png \
  ./usr/share/metainfo/com.vornixlabs.workflow.metainfo.xml; do
  check "the package installs $path" grep -qxF "$path" <<<"$contents"
done
dpkg-deb -x "$deb" "$tmp/deb"
check "the package's desktop entry is valid" desktop-file-validate "$tmp/deb/usr/share/applications/com.vornixlabs.workflow.desktop"
check "the package's metainfo is valid" \
  appstreamcli validate --no-net "$tmp/deb/usr/share/metainfo/com.vornixlabs.workflow.metainfo.xml"

finish_checks
