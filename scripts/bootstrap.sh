#!/usr/bin/env bash
# Installs what Velmo needs to build and test on Debian 12, and only what is
# missing: a second run installs nothing and finishes in seconds.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  # GCC 12 miscompiles the coroutines; clang 16 with its sanitizer runtime,
  # which also carries libFuzzer for the fuzz preset.
  clang-16 libclang-rt-16-dev valgrind
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qcoro-qt6-dev
  qtkeychain-qt6-dev libsecret-1-0
  libsqlite3-dev libical-dev libssl-dev zlib1g-dev
  # The HttpServer CMake config needs WebSockets without depending on it.
  qt6-httpserver-dev qt6-websockets-dev
  # The screens' bundled icons and badge image are SVG.
  qt6-svg-dev
  libbenchmark-dev
  dbus dbus-x11 gnome-keyring tzdata
  # The demonstration check seeds and reads keyring items with secret-tool,
  # and watches the Messages and contacts folders with inotifywait.
  libsecret-tools inotify-tools
  dbus-daemon
  # The workbook test reads the XLSX back with LibreOffice and checks its
  # ZIP listing and XML parts.
  libreoffice-calc-nogui libxml2-utils unzip
  # The tray test launches the program on a virtual X server with a tray
  # host, lists its windows and keeps a screenshot; the program checks
  # also type into it.
  xvfb xauth trayer imagemagick x11-utils xdotool
  # Emoji in digests and greetings draw as boxes without a colour emoji font.
  fonts-noto-color-emoji
  # The desktop entry test validates the generated entry.
  desktop-file-utils
  # The calendar sync test round-trips reminders through vdirsyncer.
  vdirsyncer
  # The README's command for the experimental switches edits the settings
  # record, base64 inside the JSON defaults file.
  jq
  # The shipped tree runs the tests that read the date again as if on a
  # Saturday, a Sunday and 31 December, under libfaketime.
  faketime
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "bootstrap: run as root or install sudo" >&2; exit 1; }
  sudo="sudo"
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
