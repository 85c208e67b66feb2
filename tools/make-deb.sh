#!/usr/bin/env bash
# Builds the Debian package of the built app (make deb):
#   tools/make-deb.sh BINARY VERSION ICONS_DIR OUT_DIR
# OUT_DIR/vornix-workflow_<VERSION>_<debian arch>.deb installs /usr/bin/vornix-workflow, its web
# process's extension below /usr/lib/vornix-workflow, and the desktop entry, icons and metainfo
# below /usr/share. The shared libraries it needs come from
# dpkg-shlibdeps; the Secret Service provider and the CJK fonts are named here.
set -euo pipefail
# shellcheck source=tools/lib/desktop-files.sh
source "$(dirname "$0")/lib/desktop-files.sh"
# shellcheck source=tools/lib/program-files.sh
source "$(dirname "$0")/lib/program-files.sh"

[[ $# -eq 4 ]] || { echo "usage: tools/make-deb.sh BINARY VERSION ICONS_DIR OUT_DIR" >&2; exit 2; }
binary=$1 version=${2#v} icons=$3 out=$4
[[ -x $binary ]] || { echo "deb: $binary is not a built program; run make build first" >&2; exit 1; }

debarch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg=$work/pkg
install_program_files "$binary" "$pkg/usr"
programs=(pkg/usr/bin/vornix-workflow)
if [[ -f $pkg/usr/$WEB_EXTENSION_DIR/$WEB_EXTENSION ]]; then programs+=("pkg/usr/$WEB_EXTENSION_DIR/$WEB_EXTENSION"); fi
for program in "${programs[@]}"; do strip --strip-unneeded "$work/$program" 2>/dev/null || true; done
write_share_files "$pkg/usr/share" /usr/bin/vornix-workflow "$version" "$icons"

# dpkg-shlibdeps reads debian/control of the folder it runs in.
mkdir -p "$work/debian"
printf 'Source: vornix-workflow\n\nPackage: vornix-workflow\nArchitecture: any\n' >"$work/debian/control"
libraries=$(cd "$work" && dpkg-shlibdeps -O "${programs[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[[ -n $libraries ]] || { echo "deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }

mkdir -p "$pkg/DEBIAN"
cat >"$pkg/DEBIAN/control" <<CONTROL
Package: vornix-workflow
Version: $version
Architecture: $debarch
Maintainer: Vornix Labs <support@vornixlabs.com>
Installed-Size: $(du -sk "$pkg/usr" | cut -f1)
Depends: $libraries, gnome-keyring | keepassxc, fonts-noto-cjk
Section: utils
Priority: optional
Homepage: https://vornixlabs.com
Description: $APP_SUMMARY
 Vornix Workflow delivers an organization's AI-assistant workflows (skills for
 Codex and Claude Code, toolbox commands and project templates) from the Vornix
 hub to a member's computer, verifies every file, and keeps it current.
CONTROL

mkdir -p "$out"
deb=$out/vornix-workflow_${version}_${debarch}.deb
dpkg-deb --root-owner-group --build "$pkg" "$deb" >/dev/null
echo "$deb"
