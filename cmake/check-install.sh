#!/bin/sh
# Installs a build into a throwaway DESTDIR under /usr and checks what lands
# there with the desktop's own validators. Usage: check-install.sh BUILD-DIR
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /usr >"$dest.log" 2>&1 || { cat "$dest.log" >&2; rm -f "$dest.log"; fail "install failed"; }
rm -f "$dest.log"
root=$dest/usr
share=$root/share

[ -x "$root/bin/tavren" ] || fail "no bin/tavren"
[ -s "$share/quarn/Catalog/index.json" ] || fail "no starter catalog"
desktop-file-validate "$share/applications/com.quarn.app.desktop"
appstreamcli validate --no-net "$share/metainfo/com.quarn.app.metainfo.xml"
xmllint --noout "$share/mime/packages/com.quarn.app.xml"
xmllint --noout "$share/metainfo/com.quarn.app.metainfo.xml"
xmllint --noout "$share/icons/hicolor/scalable/apps/com.quarn.app.svg"

# The file type database built from the installed file names *.quarn.
if command -v update-mime-database >/dev/null; then
    # (it notes that the folder is not one the desktop searches)
    update-mime-database "$share/mime" >/dev/null 2>&1 || fail "update-mime-database failed"
    grep -q '^[0-9]*:application/x-quarn:\*\.quarn$' "$share/mime/globs2" || fail "*.quarn is not application/x-quarn"
    grep -qx 'application/x-quarn:com\.quarn\.app' "$share/mime/icons" || fail "the file type's icon is not the application's"
fi

# Every theme size at its own size, named as the desktop entry names it.
icon=$(sed -n 's/^Icon=//p' "$share/applications/com.quarn.app.desktop")
[ "$icon" = com.quarn.app ] || fail "desktop entry names icon $icon"
for side in 16 24 32 48 64 128 256 512; do
    png=$share/icons/hicolor/${side}x${side}/apps/$icon.png
    [ -f "$png" ] || fail "no ${side}x${side} icon"
    size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$size" = "${side}x${side}" ] || fail "the ${side}x${side} icon is $size"
done

# The manual page reads without warnings.
man=$share/man/man1/tavren.1.gz
[ -s "$man" ] || fail "no manual page"
warnings=$(gzip -dc "$man" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1)
[ -z "$warnings" ] || fail "manual page: $warnings"
gzip -dc "$man" | grep -q QUARN_OPEN || fail "the manual page does not name QUARN_OPEN"
echo "check-install: all in place"
