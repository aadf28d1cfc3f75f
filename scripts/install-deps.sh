#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the fuzz
# targets need. Idempotent: when nothing is missing it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  dpkg-dev file desktop-file-utils
  libssl-dev openssl
  libcrypto++-dev
  libcurl4-openssl-dev
  libp11-kit-dev
  libwxgtk3.2-dev
  wx3.2-i18n openbox
  googletest libgtest-dev libgmock-dev
  softhsm2 opensc tinyproxy-bin
  xvfb xauth x11-utils xdotool imagemagick xdg-utils
  gnupg libxml2-utils python3 ca-certificates
  libgcrypt20-dev libtomcrypt-dev libc-l10n
  libbenchmark-dev libexpat1-dev libpugixml-dev libtinyxml2-dev
  clang-14 libclang-rt-14-dev
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
