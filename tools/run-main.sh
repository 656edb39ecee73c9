#!/bin/sh
# Installs what is missing, builds the plug-in (VST3, LV2, Standalone) and
# duna-render, and renders the built-in demo clip through the plug-in.
set -eu
. "$(dirname "$0")/build-common.sh"

"$ROOT/tools/install-deps.sh"
configure_tree "$ROOT" "$ROOT/build"
cmake --build "$ROOT/build" -j"$JOBS" --target DUNA_All duna-render

mkdir -p "$ROOT/out"
"$ROOT/build/host/duna-render" --out "$ROOT/out/demo.wav"
"$ROOT/build/host/duna-render" --out "$ROOT/out/demo-drive.wav" --set driveKnob=0.8

echo "Rendered out/demo.wav (default settings) and out/demo-drive.wav (Drive at 0.8)."
echo "Plug-ins: build/DUNA_artefacts/Release/{VST3/DUNA.vst3,LV2/DUNA.lv2,Standalone/DUNA}"
