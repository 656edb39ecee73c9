#!/bin/sh
# Installs what building, testing and rendering need on a fresh Debian 12 machine.
# Safe to run again: apt-get skips what is already there.
set -eu

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES="build-essential cmake pkg-config ccache git patch
juce-modules-source juce-tools nlohmann-json3-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
xvfb xauth lilv-utils clang libclang-rt-14-dev
libjack-jackd2-dev"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
