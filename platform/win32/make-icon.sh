#!/usr/bin/env bash
# Renders zoppel.ico, the Windows program icon, from the desktop icons (resources/icons/hicolor), as
# resources/render-art.sh does for the other pictures: the result is committed, so building never needs
# ImageMagick. ImageMagick 6 writes the same bytes for the same PNGs, so a re-render shows in git only when
# the icons change.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
icons=$here/../../resources/icons/hicolor
convert "$icons"/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/zoppel.png "$here/zoppel.ico"
