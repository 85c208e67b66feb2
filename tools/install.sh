#!/usr/bin/env bash
# Installs the built app for the current user (make install):
#   tools/install.sh BINARY VERSION ICONS_DIR
# PREFIX (default $HOME/.local) receives:
#   lib/vornix-workflow/<VERSION>/{bin/vornix-workflow,lib/…,share/…}  the version folder
#   lib/vornix-workflow/current -> <VERSION>                        switched in one rename
#   bin/vornix-workflow -> ../lib/vornix-workflow/current/bin/vornix-workflow   the launcher
#   share/applications/com.vornixlabs.workflow.desktop, share/icons/hicolor/<n>x<n>/apps/…,
#   share/metainfo/com.vornixlabs.workflow.metainfo.xml
# The version folder current named before is kept, older ones are removed, as after an update.
# The app updates itself inside lib/vornix-workflow; tools/uninstall.sh removes all of it.
set -euo pipefail
# shellcheck source=tools/lib/desktop-files.sh
source "$(dirname "$0")/lib/desktop-files.sh"
# shellcheck source=tools/lib/program-files.sh
source "$(dirname "$0")/lib/program-files.sh"

[[ $# -eq 3 ]] || { echo "usage: tools/install.sh BINARY VERSION ICONS_DIR" >&2; exit 2; }
binary=$1 version=$2 icons=$3
[[ -x $binary ]] || { echo "install: $binary is not a built program; run make build first" >&2; exit 1; }
[[ $version =~ ^v?[0-9]+(\.[0-9]+){0,2}$ ]] || { echo "install: $version is not a release version" >&2; exit 1; }
version=${version#v}

prefix=${PREFIX:-$HOME/.local}
root=$prefix/lib/vornix-workflow
launcher=$prefix/bin/vornix-workflow
mkdir -p "$root" "$prefix/bin"

# The version folder is built beside its final name, then renamed into place.
staging=$root/$version.staging-$$
replaced=$root/$version.replaced-$$
trap 'rm -rf "$staging" "$replaced" "$root/current.new"' EXIT
install_program_files "$binary" "$staging"
write_share_files "$staging/share" "$launcher" "$version" "$icons"
find "$staging" -type f -exec sync {} +
previous=$(readlink "$root/current" 2>/dev/null || true)
[[ -e $root/$version ]] && mv -T "$root/$version" "$replaced"
mv -T "$staging" "$root/$version"
ln -s "$version" "$root/current.new"
mv -T "$root/current.new" "$root/current"
sync "$root"

# As after an update: the version current named before stays for going back, older ones go.
# Installing the current version again changes nothing else.
if [[ $previous != "$version" ]]; then
  for folder in "$root"/*; do
    name=${folder##*/}
    if [[ $name =~ ^[0-9]+(\.[0-9]+){0,2}$ && $name != "$version" && $name != "$previous" ]]; then
      rm -rf "$folder"
    fi
  done
fi

ln -s ../lib/vornix-workflow/current/bin/vornix-workflow "$launcher.new-$$"
mv -T "$launcher.new-$$" "$launcher"

share=$prefix/share
install -D -m 0644 "$root/$version/share/applications/$APP_ID.desktop" "$share/applications/$APP_ID.desktop"
install -D -m 0644 "$root/$version/share/metainfo/$APP_ID.metainfo.xml" "$share/metainfo/$APP_ID.metainfo.xml"
(cd "$root/$version/share/icons/hicolor" && for icon in */apps/"$APP_ID.png"; do
  install -D -m 0644 "$icon" "$share/icons/hicolor/$icon"
done)

# Desktop caches, where the tools exist; a failure only delays the menu's refresh.
if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$share/applications" || true; fi
if command -v gtk-update-icon-cache >/dev/null; then gtk-update-icon-cache -q -t -f "$share/icons/hicolor" || true; fi

echo "Installed Vornix Workflow $version: $launcher"
