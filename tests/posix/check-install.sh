#!/bin/sh
# cmake --install of a build tree into a scratch prefix: the program, its
# manual page and the user's document land where README.md says, the
# installed program answers --version, and the manual page formats without
# a warning.
#
# usage: tests/posix/check-install.sh BUILD_DIR
# In a cross build TRILVX_EMULATOR is the command line that runs the
# target's programs (qemu-aarch64 -L ...).
set -eu
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d /tmp/trilvx-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
for file in bin/trilvx share/man/man1/trilvx.1 share/doc/trilvx/TRILVX.DOC; do
    [ -f "$prefix/$file" ] || { echo "check-install: $file not installed"; status=1; }
done
[ -x "$prefix/bin/trilvx" ] || { echo "check-install: bin/trilvx is not executable"; status=1; }
cmp -s "$source_dir/TRILVX.DOC" "$prefix/share/doc/trilvx/TRILVX.DOC" ||
    { echo "check-install: the installed TRILVX.DOC differs from the source"; status=1; }
# shellcheck disable=SC2086
version=$(cd "$prefix" && ${TRILVX_EMULATOR:-} ./bin/trilvx --version)
case $version in
"trilvx (TRILVX) "*) ;;
*) echo "check-install: the installed program answers --version with: $version"; status=1 ;;
esac
[ $status -eq 0 ] || exit $status

# groff comes with man-db; without it the page cannot be looked at here.
command -v groff >/dev/null 2>&1 || { echo "check-install: no groff, the page is not formatted"; exit 77; }
warnings=$(groff -man -ww -z -Tutf8 "$prefix/share/man/man1/trilvx.1" 2>&1)
[ -z "$warnings" ] || { echo "check-install: the manual page: $warnings"; exit 1; }
echo "check-install: bin/trilvx, share/man/man1/trilvx.1, share/doc/trilvx/TRILVX.DOC"
