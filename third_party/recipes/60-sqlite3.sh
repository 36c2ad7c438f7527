# SQLite, for the storage benchmark only. Its amalgamation (sqlite3.c) is
# generated from the Debian source tree with the host compiler and tclsh,
# then cross-compiled into a static library.
fetch_source sqlite3
mkdir _gen && cd _gen
make -f ../main.mk TOP=.. BCC="gcc -O0" TCC="gcc -O0" NAWK=awk TCLSH_CMD=tclsh OPTS= sqlite3.c
static_library libsqlite3.a "" sqlite3.c
install -m644 sqlite3.h sqlite3ext.h "$QM_PREFIX/include/"
