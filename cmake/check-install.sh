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
[ -x "$root/libexec/tavren/tavren-reader" ] || fail "no libexec/tavren/tavren-reader"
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

# Tavren is the default for its own projects only. A desktop where nothing
# else opens drawings or models leaves them to the user's Open With choice:
# the desktop's own lookups (xdg-mime's, and GLib's through gio) over the
# install alone (GLib skips an entry whose program is not on the path), with
# its databases built as the packages' triggers build them.
update-desktop-database "$share/applications" || fail "update-desktop-database failed"
alone=$dest/alone
mkdir -p "$alone/home" "$alone/config" "$alone/data"
lookup() {
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u KDE_SESSION_VERSION \
        -u GNOME_DESKTOP_SESSION_ID -u DBUS_SESSION_BUS_ADDRESS LC_ALL=C PATH="$root/bin:$PATH" HOME="$alone/home" \
        XDG_CONFIG_HOME="$alone/config" XDG_CONFIG_DIRS="$alone/config" XDG_DATA_HOME="$alone/data" \
        XDG_DATA_DIRS="$share" "$@"
}
[ "$(lookup xdg-mime query default application/x-quarn)" = com.quarn.app.desktop ] ||
    fail "xdg-mime does not open a project with Tavren: $(lookup xdg-mime query default application/x-quarn)"
lookup gio mime application/x-quarn | grep -q '^Default application.*: com\.quarn\.app\.desktop$' ||
    fail "gio does not open a project with Tavren: $(lookup gio mime application/x-quarn)"
for type in image/svg+xml model/stl image/vnd.dxf image/x-eps model/obj model/3mf model/step; do
    answer=$(lookup xdg-mime query default "$type")
    [ "$answer" != com.quarn.app.desktop ] || fail "xdg-mime makes Tavren the default for $type"
    if lookup gio mime "$type" | grep -q 'com\.quarn\.app\.desktop'; then
        fail "gio offers Tavren as the default for $type: $(lookup gio mime "$type")"
    fi
done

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
for word in QUARN_OPEN QUARN_CLOUD_SERVER cloud.server; do
    gzip -dc "$man" | grep -q "$word" || fail "the manual page does not name $word"
done
# Dated by the sources it was built from, not by hand.
day=$(gzip -dc "$man" | awk '$1 == ".TH" { print $4; exit }')
case "$day" in [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) ;; *) fail "the manual page is dated \"$day\"" ;; esac
sha=$(sed -n 's/.*"sha": "\([0-9a-f]*\)".*/\1/p' "$build/generated/BuildIdentity.json")
if [ -n "$sha" ] && sources=$(git -C "$(dirname "$0")/.." log -1 --format=%cs "$sha" 2>/dev/null); then
    [ "$day" = "$sources" ] || fail "the manual page is dated $day, the sources it was built from $sources"
fi
echo "check-install: all in place"
