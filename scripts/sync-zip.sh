#!/usr/bin/env bash
# The codec ships twice with identical bytes; the extension's copy is the one to edit.
# Run after changing it: copies it over the viewer's copy (tests/zip fails while they differ).
set -euo pipefail
cd "$(dirname "$0")/.."
src=qorva-vault-installer/assets/extension/zip.js
dst=qorva-vault-installer/assets/site/zip.js
cp "$src" "$dst"
echo "sync-zip: $dst now equals $src"
