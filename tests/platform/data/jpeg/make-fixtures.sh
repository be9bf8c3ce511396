#!/usr/bin/env bash
# Writes the JPEG pictures of outside encoders the block work is tested on (committed beside this
# script; run it again only to change them). Needs the Debian packages imagemagick,
# libjpeg-turbo-progs, ffmpeg and python3-pil. The scene is a textured picture of 163 x 117 pixels
# (no whole number of MCUs either way; ffmpeg's 4:2:0 and 4:2:2 take 164 x 118).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$tmp" <<'PY'
import random, sys
from PIL import Image, ImageDraw
random.seed(11)
for (w, h, name) in ((163, 117, "scene"), (164, 118, "scene-even")):
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255 // w + random.randrange(12)) & 255,
                        (y * 255 // h + random.randrange(12)) & 255,
                        ((x + y) * 3 + random.randrange(12)) & 255)
    d = ImageDraw.Draw(img)
    d.ellipse((w // 4, h // 5, w // 4 + w // 3, h // 5 + h // 2), fill=(200, 60, 90))
    d.rectangle((w // 2, h // 2, w // 2 + 30, h // 2 + 20), fill=(20, 30, 200))
    img.save(f"{sys.argv[1]}/{name}.png")
    img.save(f"{sys.argv[1]}/{name}.ppm")
PY
src=$tmp/scene.png
even=$tmp/scene-even.png

# ImageMagick
convert "$src" -quality 75 -sampling-factor 2x2 im-q75-420.jpg
convert "$src" -quality 95 -sampling-factor 1x1 im-q95-444.jpg
convert "$src" -quality 100 -sampling-factor 2x1 im-q100-422.jpg
convert "$src" -quality 90 -sampling-factor 2x2 -define jpeg:optimize-coding=false im-q90-420-std.jpg

# cjpeg
cjpeg -quality 90 -sample 2x2 -restart 1 "$tmp/scene.ppm" > cjpeg-q90-420-restart-row.jpg
cjpeg -quality 85 -sample 2x1 -restart 3B "$tmp/scene.ppm" > cjpeg-q85-422-restart-3.jpg
cjpeg -quality 100 -sample 1x1 -optimize "$tmp/scene.ppm" > cjpeg-q100-444-opt.jpg
cjpeg -quality 95 -sample 1x2 "$tmp/scene.ppm" > cjpeg-q95-440.jpg
cjpeg -quality 90 -sample 2x2 -arithmetic "$tmp/scene.ppm" > cjpeg-q90-420-arith.jpg
cjpeg -quality 90 -sample 2x2 -progressive "$tmp/scene.ppm" > cjpeg-q90-420-prog.jpg

# ffmpeg's MJPEG encoder (full-range YUV, optimal Huffman tables)
ffmpeg -v error -y -i "$even" -c:v mjpeg -q:v 2 -pix_fmt yuvj420p -frames:v 1 ffmpeg-q2-420.jpg
ffmpeg -v error -y -i "$even" -c:v mjpeg -q:v 5 -pix_fmt yuvj422p -frames:v 1 ffmpeg-q5-422.jpg
ffmpeg -v error -y -i "$src" -c:v mjpeg -q:v 1 -pix_fmt yuvj444p -frames:v 1 ffmpeg-q1-444.jpg
ffmpeg -v error -y -i "$even" -c:v mjpeg -q:v 3 -huffman default -pix_fmt yuvj420p -frames:v 1 ffmpeg-q3-420-std.jpg

# Pillow
/usr/bin/python3 - "$src" <<'PY'
import sys
from PIL import Image
img = Image.open(sys.argv[1])
img.save("pil-q75-420.jpg", quality=75, subsampling=2)
img.save("pil-q95-422.jpg", quality=95, subsampling=1)
img.save("pil-q100-444.jpg", quality=100, subsampling=0)
img.save("pil-q85-420-opt.jpg", quality=85, subsampling=2, optimize=True)
img.save("pil-q80-444-prog.jpg", quality=80, subsampling=0, progressive=True)
PY
