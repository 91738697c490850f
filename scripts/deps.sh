#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again: packages already
# present are skipped and apt is only asked when something is missing.
#   scripts/deps.sh            build and test
#   scripts/deps.sh --package  also what building and checking the .deb needs (CI)
#   scripts/deps.sh --fuzz     also clang 16 and its runtime for the libFuzzer targets (CI; clang
#                              14 cannot compile g++ 12's std::views)
set -euo pipefail
# qt6-tools-dev and qt6-l10n-tools: lrelease and lupdate with their CMake functions, for the
# panel's English catalogue.
PKGS=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev qt6-base-dev qt6-tools-dev
      qt6-l10n-tools libhidapi-dev libevdev-dev libx11-dev libxtst-dev xvfb xauth xdotool x11-utils
      fonts-noto-cjk help2man)
if [ "${1:-}" = "--package" ]; then
  PKGS+=(dpkg-dev desktop-file-utils lintian)
fi
if [ "${1:-}" = "--fuzz" ]; then
  PKGS+=(clang-16 libclang-rt-16-dev)
fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
