#!/usr/bin/env bash
# The desktop entry is valid, is offered for any file, and never becomes the handler of folders
# (xdg-open on a folder would start the uploader on a desktop without a file-manager choice).
set -euo pipefail
entry=$1
for tool in desktop-file-validate update-desktop-database xdg-mime; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
desktop-file-validate "$entry"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/data/applications" "$dir/none" "$dir/config"
cp "$entry" "$dir/data/applications/cobaltern.desktop"
update-desktop-database "$dir/data/applications"
query() {
  env -u XDG_CURRENT_DESKTOP -u DE XDG_DATA_HOME="$dir/data" XDG_DATA_DIRS="$dir/none" \
    XDG_CONFIG_HOME="$dir/config" XDG_CONFIG_DIRS="$dir/none" xdg-mime query default "$1"
}
files=$(query application/octet-stream)
folders=$(query inode/directory)
[ "$files" = cobaltern.desktop ] || { echo "not offered for files (got '$files')"; exit 1; }
[ -z "$folders" ] || { echo "registered as the handler of folders (got '$folders')"; exit 1; }
echo "offered for files, not for folders"
