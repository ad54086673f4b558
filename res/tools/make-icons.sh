#!/usr/bin/env bash
# Makes the icon theme's pictures res/icons/NxN/veskmail.png from the one
# drawing of the icon, res/veskmail.xpm, with ImageMagick. Run it again
# after the XPM changes and commit what it writes: the build takes these
# files as they are and needs no ImageMagick.
#   bash res/tools/make-icons.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v convert >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends imagemagick
fi

XPM_SIZE=32               # the XPM's pixels a side
SIZES=(16 32 48 64 128 256)  # the sizes the desktop's icon theme asks for
for size in "${SIZES[@]}"; do
  # Each pixel of the drawing becomes a block of whole pixels at twice the
  # size wanted when that is not a multiple of the drawing's (48: 96), then
  # blocks are averaged down: a multiple stays as sharp as the drawing, 16
  # and 48 come out as near to it as their pixels allow.
  large=$size
  [ $((size % XPM_SIZE)) -ne 0 ] && large=$((2 * size))
  mkdir -p "icons/${size}x${size}"
  # No time chunks and no comments: the same drawing gives the same bytes.
  convert veskmail.xpm -filter point -resize "${large}x${large}" -filter box -resize "${size}x${size}" \
    -strip -define png:exclude-chunks=date,time "png32:icons/${size}x${size}/veskmail.png"
done
ls -l icons/*/veskmail.png
