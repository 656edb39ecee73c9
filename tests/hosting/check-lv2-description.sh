#!/bin/sh
# Checks what LV2 hosts read from the built bundle's description, through
# lilv's lv2info: every preset it lists has a name, and no field names a file
# of the bundle in place of a value (as an empty company website or e-mail
# written as <> does).
# Arguments: the DUNA.lv2 bundle folder, the lv2info program.
set -u
bundle=$1 lv2info=$2
uri="urn:mirelforge:duna"

fail() { echo "FAIL: $*" >&2; exit 1; }

case "$lv2info" in ""|*NOTFOUND) fail "lv2info not found: install lilv-utils (tools/install-deps.sh does)";; esac

LV2_PATH=$(dirname "$bundle")
export LV2_PATH

# lv2info reports a preset without any label on stderr.
info=$("$lv2info" "$uri" 2>&1) || fail "lv2info $uri failed"
echo "$info"

echo "$info" | grep -Eq '^[[:space:]]*Author:[[:space:]]+Mirel Forge$' || fail "the author is not Mirel Forge"
echo "$info" | grep -q 'has no rdfs:label' && fail "a preset has no label"

# The plug-in's own fields, up to its first port. The bundle, its binary and its
# data files are rightly named by path; no other field may be.
fields=$(echo "$info" | sed '/^[[:space:]]*Port 0:/,$d')
stray=$(echo "$fields" | grep 'file://' \
    | grep -Ev '^[[:space:]]*(Bundle|Binary|Data URIs):' | grep -Ev '^[[:space:]]+file://[^[:space:]]+\.ttl$')
[ -z "$stray" ] || fail "a field names a file in place of a value: $stray"

# After "Presets:" lv2info prints one indented label a line, up to an empty
# line; an empty label leaves a line of indentation alone.
labels=$(echo "$fields" | sed -n '/^[[:space:]]*Presets:/,/^$/p' | sed 1d)
echo "$labels" | grep -Eq '^[[:space:]]+$' && fail "a preset has an empty name"

echo "LV2 description OK"
