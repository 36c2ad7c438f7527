# Sourced by build steps that run one of our tools under Wine:
#   source build-wine.sh WINE_DIR
# makes (once) a prefix private to the build in WINE_DIR/prefix, exports what
# wine64 needs, and stops the prefix's server when the calling script ends.
# Drive Z: is the Unix root in every Wine prefix.
qm_wine_dir=$1
export WINEPREFIX=$qm_wine_dir/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
# Wine's background processes inherit the output of the run that makes the
# prefix: it goes to a file so that they do not hold the build's pipe open.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot -i >"$qm_wine_dir/wineboot.log" 2>&1 </dev/null || true
fi
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
