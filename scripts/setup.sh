#!/usr/bin/env bash
# Installs every package that building, running and testing Cobaltern needs and that is missing.
# Debian 12; uses sudo when not run as root.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config gettext ccache
  qt6-base-dev libgl-dev libpugixml-dev libssl-dev libcurl4-openssl-dev libpcre2-dev libbotan-2-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libnautilus-extension-dev libxcb1-dev
  # the upload history's database
  libsqlite3-dev
  # run time: the system's table of MIME types (/etc/mime.types); xdg-open for the shell's "open";
  # Qt's own translations, so that Qt's dialogs and key names follow the program's language
  media-types xdg-utils qt6-translations-l10n
  # tests: GoogleTest, real servers on 127.0.0.1, the SFTP client, a display and a clipboard
  libgtest-dev libgmock-dev python3 python3-pyftpdlib python3-openssl vsftpd openssh-server putty-tools
  openssl xvfb xauth xclip
  # tests: a window manager and window automation (geometry and titles under a real X server), the
  # desktop-entry tools, and the accessibility bus for trying the windows as a screen reader does
  openbox xdotool x11-utils desktop-file-utils dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # tests and run time on Wayland: Qt's Wayland platform, a compositor, and wl-clipboard, whose
  # wl-copy keeps copied links on the clipboard after the program has ended
  qt6-wayland weston wl-clipboard
  # packages: man pages from --help, the Debian package checker, the AppStream validator
  help2man lintian appstream
  # fuzzing: clang with libFuzzer and the sanitizers' run-time libraries
  clang libclang-rt-dev
  # benchmarks: the programs we measure against
  curl lftp libvips-tools imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
# vsftpd and openssh-server would start system services of their own; the tests run their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${sudo[@]}" chmod 755 /usr/sbin/policy-rc.d
  trap '"${sudo[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
fi
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
