#!/usr/bin/env bash
# Writes the signed release archive of the built app (make release):
#   MINISIGN_SECRET_KEY=path tools/release.sh BINARY VERSION ICONS_DIR OUT_DIR
# OUT_DIR/vornix-workflow-<VERSION>-linux-<arch>.tar.gz holds the top folder
# vornix-workflow-<VERSION>/ with bin/vornix-workflow, the web process's extension under
# lib/vornix-workflow/web-extensions/, share/applications/…desktop,
# share/icons/hicolor/<n>x<n>/apps/…png and share/metainfo/…metainfo.xml; the minisign
# signature is written beside it (<archive>.minisig). The secret key never enters the tree.
set -euo pipefail
# shellcheck source=tools/lib/desktop-files.sh
source "$(dirname "$0")/lib/desktop-files.sh"
# shellcheck source=tools/lib/program-files.sh
source "$(dirname "$0")/lib/program-files.sh"

[[ $# -eq 4 ]] || { echo "usage: MINISIGN_SECRET_KEY=path tools/release.sh BINARY VERSION ICONS_DIR OUT_DIR" >&2; exit 2; }
binary=$1 version=${2#v} icons=$3 out=$4
if [[ -z ${MINISIGN_SECRET_KEY:-} ]]; then
  echo "release: set MINISIGN_SECRET_KEY to the minisign secret key file that signs releases" >&2
  exit 1
fi
[[ -r $MINISIGN_SECRET_KEY ]] || { echo "release: cannot read the secret key $MINISIGN_SECRET_KEY" >&2; exit 1; }
[[ -x $binary ]] || { echo "release: $binary is not a built program; run make build first" >&2; exit 1; }

arch=$(uname -m)
top=vornix-workflow-$version
archive=$out/$top-linux-$arch.tar.gz
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
install_program_files "$binary" "$stage/$top"
write_share_files "$stage/$top/share" vornix-workflow "$version" "$icons"
find "$stage/$top" -type d -exec chmod 0755 {} +

mkdir -p "$out"
rm -f "$archive" "$archive.minisig"
tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -C "$stage" -czf "$archive" "$top"
minisign -S -s "$MINISIGN_SECRET_KEY" -m "$archive" -x "$archive.minisig" \
  -t "vornix-workflow $version linux $arch"
echo "$archive"
