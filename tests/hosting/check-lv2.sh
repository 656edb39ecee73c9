#!/bin/sh
# Checks the built LV2 bundle with lilv's tools, as an LV2 host would see it.
# Arguments: the DUNA.lv2 bundle folder, the lv2info and lv2ls programs.
set -u
bundle=$1 lv2info=$2 lv2ls=$3
uri="urn:mirelforge:duna"

fail() { echo "FAIL: $*" >&2; exit 1; }

case "$lv2info" in ""|*NOTFOUND) fail "lv2info not found: install lilv-utils (tools/install-deps.sh does)";; esac
case "$lv2ls" in ""|*NOTFOUND) fail "lv2ls not found: install lilv-utils (tools/install-deps.sh does)";; esac

for ttl in manifest.ttl dsp.ttl ui.ttl; do
    [ -s "$bundle/$ttl" ] || fail "$bundle/$ttl is missing or empty"
done

LV2_PATH=$(dirname "$bundle")
export LV2_PATH

"$lv2ls" | grep -qx "$uri" || fail "lv2ls does not list $uri"

info=$("$lv2info" "$uri") || fail "lv2info $uri failed"
echo "$info"

echo "$info" | grep -Eq '^[[:space:]]*Name:[[:space:]]+DUNA$' || fail "the plug-in is not named DUNA"

# Each port lists its types on consecutive lines, in an order lilv does not
# fix (AudioPort may come before or after InputPort): judge a port once all of
# its lines have been read.
ports=$(echo "$info" | awk '
    function flush() { if (audio && input) inputs++; if (audio && output) outputs++; audio = input = output = 0 }
    /^[[:space:]]*Port [0-9]+:/ { flush(); next }
    /lv2core#AudioPort/ { audio = 1 }
    /lv2core#InputPort/ { input = 1 }
    /lv2core#OutputPort/ { output = 1 }
    END { flush(); printf "%d %d", inputs, outputs }')
[ "$ports" = "2 2" ] || fail "expected 2 audio inputs and 2 audio outputs, found (inputs outputs) $ports"

parameters=$(grep -c 'a lv2:Parameter' "$bundle/dsp.ttl")
[ "$parameters" -eq 25 ] || fail "dsp.ttl declares $parameters parameters, expected 25"

echo "LV2 bundle OK"
