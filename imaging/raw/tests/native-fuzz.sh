#!/usr/bin/env bash
# native-fuzz.sh FIXTURE_DIR [ITERATIONS]: builds the RAW core natively with
# the address and undefined-behaviour sanitizers and decodes damaged copies of
# the small fixtures of every family (a fast loop beside the Wine tests).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
fixtures=$1 iterations=${2:-2000}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -I"$top" \
  "$top"/imaging/raw/raw_{core,readers,tiff,maker_notes,ciff,containers,identify,camera_rules,loaders,load_ljpeg,load_predictive,load_kodak_sony,load_smal,load_phase_one,load_ps600,load_foveon,foveon_interpolate,load_old,balance,demosaic,color,matrix_table,geometry}.cpp \
  "$here/raw_fuzz_main.cpp" -o "$out/raw_fuzz"
cd "$fixtures"
"$out/raw_fuzz" "$iterations" 1 tiff16_ii.tif tiff12_mm.tif dng12_mm.dng smooth_linear.dng nokia.raw sinar4.tif \
  imacon.tif preview.tif portrait.tif tall.dng heap.crw nikon_note.nef canon_note.cr2 olympus_note.orf fuji.raf \
  minolta.mrw nikon.avi sinar.raw leaf_packets.tif rollei.rdc phantom.cine sigma.x3f heap.jpg \
  slices.cr2 tiles.dng tiles_linear.dng pairs.3fr nikon12.nef nikon14.nef pentax.pef olympus.orf panasonic.rw2 \
  sony2.arw sony1.arw kodak_delta.dcr kodak_rgb.dcr kodak262.dcr smal6.raw smal9.raw \
  phase1.iiq phase1c.iiq phase1cal.iiq foveon_fixed.x3f foveon_tree.x3f foveon_padded.x3f \
  foveon_card.x3f radc.qtk quicktake.qtk rd175.mdc sony.srf kodak_ycc.dcr kodak_yrgb.raw nikon_split.nef sraw.cr2 \
  smal6_coded.raw smal9_coded.raw radc243.kdc quicktake_white.qtk
