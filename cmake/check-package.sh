#!/bin/sh
# Builds the Debian package of a build into a throwaway folder, lists what it
# holds and runs lintian on it. Usage: check-package.sh BUILD-DIR
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

# gzip, not xz: the package is thrown away, and CI's time counts.
cpack --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$out"/tavren_*_amd64.deb)
dpkg-deb -c "$deb" | awk '{print $NF}' >"$out/contents"
for f in ./usr/bin/tavren ./usr/libexec/tavren/tavren-reader ./usr/share/applications/com.quarn.app.desktop \
         ./usr/share/mime/packages/com.quarn.app.xml ./usr/share/metainfo/com.quarn.app.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/com.quarn.app.svg ./usr/share/icons/hicolor/512x512/apps/com.quarn.app.png \
         ./usr/share/icons/hicolor/16x16/apps/com.quarn.app.png ./usr/share/man/man1/tavren.1.gz \
         ./usr/share/quarn/Catalog/index.json ./usr/share/doc/tavren/copyright ./usr/share/doc/tavren/changelog.gz; do
    grep -qxF "$f" "$out/contents" || fail "the package lacks $f"
done
if grep -v '^\./usr/' "$out/contents" | grep -qv '^\./$'; then
    fail "files outside /usr: $(grep -v '^\./usr/' "$out/contents" | grep -v '^\./$' | head -3)"
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libqt6widgets6' || fail "Depends lacks Qt: $depends"
echo "$depends" | grep -q 'qt6-qpa-plugins' || fail "Depends lacks the platform plug-ins: $depends"
# No maintainer scripts: the databases are refreshed by triggers.
dpkg-deb -I "$deb" | grep -Eq '(postinst|postrm|preinst|prerm)' && fail "the package has maintainer scripts"
status=0
lintian --fail-on error "$deb" >"$out/lintian" 2>&1 || status=$?
grep -v 'running with root privileges' "$out/lintian" || true
[ "$status" = 0 ] || fail "lintian found errors"
echo "check-package: $(basename "$deb") ($(wc -l <"$out/contents") entries) passes lintian"
