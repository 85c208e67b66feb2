# shellcheck shell=bash
# Desktop integration files of the app, shared by install.sh, release.sh and make-deb.sh:
# the desktop entry, the icons at every size icons/ holds, and the AppStream metainfo.
#   source tools/lib/desktop-files.sh; write_share_files SHARE_DIR EXEC VERSION ICONS_DIR

readonly APP_ID=com.vornixlabs.workflow
readonly APP_NAME="Vornix Workflow"
readonly APP_SUMMARY="Managed workflow client for Codex and Claude Code"

# A value for the Exec key: the program as one argument in double quotes, with ", `, $ and \
# escaped for the command line, % doubled (no field code), and every \ doubled again for the
# desktop entry string.
desktop_exec_value() {
  local quoted=$1
  quoted=${quoted//%/%%}
  quoted=${quoted//\\/\\\\}
  quoted=${quoted//\"/\\\"}
  quoted=${quoted//\`/\\\`}
  quoted=${quoted//\$/\\\$}
  quoted=${quoted//\\/\\\\}
  printf '"%s"' "$quoted"
}

write_desktop_entry() { # EXEC OUT
  mkdir -p "$(dirname "$2")"
  cat >"$2" <<ENTRY
[Desktop Entry]
Type=Application
Name=$APP_NAME
Comment=$APP_SUMMARY
Exec=$(desktop_exec_value "$1")
Icon=$APP_ID
Terminal=false
Categories=Development;
StartupNotify=true
StartupWMClass=$APP_ID
ENTRY
}

write_metainfo() { # VERSION OUT
  mkdir -p "$(dirname "$2")"
  cat >"$2" <<METAINFO
<?xml version="1.0" encoding="UTF-8"?>
<component type="desktop-application">
  <id>$APP_ID</id>
  <metadata_license>CC0-1.0</metadata_license>
  <project_license>LicenseRef-proprietary</project_license>
  <name>$APP_NAME</name>
  <summary>$APP_SUMMARY</summary>
  <description>
    <p>
      Vornix Workflow delivers an organization's AI-assistant workflows (skills for Codex and
      Claude Code, toolbox commands and project templates) from the Vornix hub to a member's
      computer, verifies every file, and keeps it current.
    </p>
  </description>
  <launchable type="desktop-id">$APP_ID.desktop</launchable>
  <developer_name>Vornix Labs</developer_name>
  <url type="homepage">https://vornixlabs.com</url>
  <content_rating type="oars-1.1"/>
  <provides>
    <binary>vornix-workflow</binary>
  </provides>
  <releases>
    <release version="$1" date="$(date -u +%Y-%m-%d)"/>
  </releases>
</component>
METAINFO
}

# The width and height of a PNG file, from its header ("32 32").
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'
}

# Every square PNG in ICONS_DIR, at hicolor/<n>x<n>/apps/<app id>.png (the first file of
# each size wins). Prints the relative paths written.
write_icons() { # ICONS_DIR HICOLOR_DIR
  local png width height target
  for png in "$1"/*.png; do
    read -r width height < <(png_size "$png")
    [[ $width == "$height" && $width -gt 0 ]] || continue
    target="$2/${width}x${width}/apps/$APP_ID.png"
    [[ -e $target ]] && continue
    install -D -m 0644 "$png" "$target"
    echo "${width}x${width}/apps/$APP_ID.png"
  done
}

write_share_files() { # SHARE_DIR EXEC VERSION ICONS_DIR
  write_desktop_entry "$2" "$1/applications/$APP_ID.desktop"
  write_icons "$4" "$1/icons/hicolor" >/dev/null
  write_metainfo "$3" "$1/metainfo/$APP_ID.metainfo.xml"
}
