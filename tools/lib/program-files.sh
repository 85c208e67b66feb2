# shellcheck shell=bash
# The program and the web process's extension it loads, laid out where the program looks for it,
# shared by install.sh, release.sh and make-deb.sh:
#   ROOT/bin/vornix-workflow
#   ROOT/lib/vornix-workflow/web-extensions/libvornix-direct-channel.so
# The extension comes from web-extensions beside the built program. A program built without it
# (a test's stand-in) goes alone; its page then sends every call the web view's message way.
#   source tools/lib/program-files.sh; install_program_files BINARY ROOT

readonly WEB_EXTENSION=libvornix-direct-channel.so
readonly WEB_EXTENSION_DIR=lib/vornix-workflow/web-extensions

install_program_files() { # BINARY ROOT
  install -D -m 0755 "$1" "$2/bin/vornix-workflow"
  local extension
  extension=$(dirname "$1")/web-extensions/$WEB_EXTENSION
  if [[ -f $extension ]]; then
    install -D -m 0644 "$extension" "$2/$WEB_EXTENSION_DIR/$WEB_EXTENSION"
  fi
}
