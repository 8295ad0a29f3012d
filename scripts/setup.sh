#!/usr/bin/env bash
# Installs the Debian packages the tool and its tests need, when any is missing.
set -euo pipefail
packages=(build-essential cmake pkg-config qt6-base-dev libgl-dev libmodbus-dev libfreexl-dev libgsf-1-dev
          python3 python3-xlrd python3-xlwt fonts-dejavu-core fonts-urw-base35 xvfb iproute2)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
