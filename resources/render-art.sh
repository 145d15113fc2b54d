#!/bin/sh
# Re-render all of Zoppel's pictures from the SVG sources in this folder.
# Needs the Debian packages librsvg2-bin (rsvg-convert) and python3-pil.
# The rendered files are committed, so the build itself never runs this.
set -eu
cd "$(dirname "$0")"

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "render-art: rsvg-convert missing (apt-get install librsvg2-bin)" >&2
    exit 1
fi
if ! /usr/bin/python3 -c 'import PIL' >/dev/null 2>&1; then
    echo "render-art: Pillow missing (apt-get install python3-pil)" >&2
    exit 1
fi

exec /usr/bin/python3 ./render_art.py
