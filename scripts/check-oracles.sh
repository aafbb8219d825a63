#!/usr/bin/env bash
# Checks that each program the tests take as an oracle is installed and does
# its job on a small input, with what it needs for that (a coder, a delegate,
# a font). Lists every failure and exits non-zero: the fix is a package in
# scripts/debian-packages.txt.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0

check() {
  local what=$1
  shift
  if ! "$@" >out.txt 2>&1; then
    echo "oracle check failed: $what" >&2
    tail -n 5 out.txt >&2
    failed=1
  fi
}

for program in qpdf fix-qdf pdftoppm pdftotext pdfinfo pdfimages pdffonts mutool gs convert identify rsvg-convert \
  djpeg cjpeg opj_compress opj_decompress opj_dump tiffinfo tiffcp tiffdump tiff2pdf jbig2dec pngcheck giftext \
  emf2svg-conv wmf2svg openssl xmllint fc-match fc-list gio xdg-mime xdg-open desktop-file-validate file chromium /usr/bin/python3 /usr/sbin/cupsd; do
  check "$program is installed" command -v "$program"
done

# ImageMagick: the raster formats the tests write and read, and text drawn
# with an installed face.
for format in png jpg tif gif bmp ppm pbm; do
  check "convert writes and reads $format" \
    bash -c "convert -size 8x6 xc:red 'img.$format' && identify -format '%w %h' 'img.$format' | grep -qx '8 6'"
done
check "convert draws text" convert -size 60x20 xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
  -annotate +2+15 Text pbm:text.pbm
# SVG drawn by rsvg-convert, read back by ImageMagick.
printf '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6"><rect width="8" height="6" fill="red"/></svg>' >in.svg
check "rsvg-convert draws SVG" \
  bash -c "rsvg-convert -b white in.svg | convert png:- -depth 8 ppm:- | head -c 2 | grep -qx P6"
# Ghostscript with the standard faces, then the PDF readers on its output.
printf '/Helvetica findfont 24 scalefont setfont 20 20 moveto (Oracle) show showpage\n' >in.ps
check "gs writes PDF with the standard faces" gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o in.pdf in.ps
check "gs draws PDF" gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r36 -o gs.ppm in.pdf
check "gs draws PDF as printed with its older interpreter" \
  gs -q -dSAFER -dBATCH -dNOPAUSE -dNEWPDF=false -dPrinted -sDEVICE=ppmraw -r36 -o gs-printed.ppm in.pdf
check "qpdf reads PDF" qpdf --check in.pdf
check "pdftoppm draws PDF" pdftoppm -r 36 -singlefile in.pdf poppler
check "pdftotext reads text" bash -c "pdftotext in.pdf - | grep -q Oracle"
check "mutool draws PDF" mutool draw -q -r 36 -o mu.png in.pdf
# Image codecs' own tools.
check "cjpeg and djpeg" bash -c "convert -size 16x16 xc:blue ppm:- | cjpeg | djpeg -pnm >/dev/null"
check "opj_compress and opj_decompress" \
  bash -c "convert -size 64x64 xc:blue in.ppm && opj_compress -i in.ppm -o in.jp2 && opj_decompress -i in.jp2 -o out.ppm"
check "tiffcp and tiffinfo" bash -c "convert -size 16x16 xc:blue in.tif && tiffcp -c lzw in.tif lzw.tif && tiffinfo lzw.tif"
check "pngcheck" bash -c "convert -size 4x4 xc:red check.png && pngcheck check.png"
check "giftext" bash -c "convert -size 4x4 xc:red check.gif && giftext check.gif"
check "python modules" /usr/bin/python3 -c "import PIL.Image, numpy, scipy.interpolate, fontTools.ttLib"
# ICC profiles of libgs-common, converted by little CMS through PIL.ImageCms.
for profile in a98 sgray; do
  check "ICC profile $profile.icc opens in PIL.ImageCms" /usr/bin/python3 -c \
    "from PIL import ImageCms; ImageCms.getOpenProfile('/usr/share/color/icc/ghostscript/$profile.icc')"
done
check "openssl's legacy provider (RC4)" bash -c \
  "printf x | openssl enc -rc4 -provider legacy -provider default -K 00112233445566778899aabbccddeeff >/dev/null"
check "the IPA Mincho face" bash -c "fc-list | grep -q IPAMincho"
check "the URW faces as Type 1 and OpenType files" \
  test -f /usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1 -a -f /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf
check "the DejaVu, Liberation and URW faces" \
  bash -c "fc-list | grep -q DejaVuSans.ttf && fc-match Arial | grep -qi liberation && fc-list | grep -qi 'Nimbus Sans'"
# Desktop entries: the validator, and the MIME type of a PDF file as
# xdg-mime's generic mode reads it.
printf '[Desktop Entry]\nType=Application\nName=Oracle\nExec=true %%f\nMimeType=application/pdf;\n' >oracle.desktop
check "desktop-file-validate accepts an entry" desktop-file-validate oracle.desktop
check "file reads the type of a PDF file" bash -c "file --brief --mime-type in.pdf | grep -qx application/pdf"
((failed)) || echo "oracles: every one installed and answering"
exit $failed
