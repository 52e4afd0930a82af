/*
 * Reads the desktop's dark or light preference over D-Bus once at construction and then follows
 * the portal's change signal. Both paths unwrap the answer with the same helper and pass it
 * through resolve, which falls back to the GTK theme name when the portal gives no preference. The
 * result is kept in scheme_, and handlers run only when that resolved scheme differs from the last
 * one.
 */
#include "QuarnPlatform/Session/PortalAppearance.h"

#include <cctype>
#include <cstdlib>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

namespace quarn {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
// Starting a portal on demand takes a moment; a launch waits no longer than this.
constexpr int portalWaitMs = 1000;

// Strips as many variant layers as there are, so ReadOne, Read and the signal's value can share
// it. A value that does not convert to an unsigned number becomes nullopt, which resolve treats as
// no answer.
std::optional<std::uint32_t> unsignedValue(QVariant value) {
    // Read answers the value inside one more variant than ReadOne does.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const std::uint32_t number = value.toUInt(&ok);
    return ok ? std::optional<std::uint32_t>(number) : std::nullopt;
}

std::optional<std::uint32_t> readPortalColorScheme(QDBusConnection& bus) {
    if (!bus.isConnected()) return std::nullopt;
    // ReadOne is the current call; portals before it (Debian 12's) have only Read.
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QString::fromLatin1(method));
        call << appearanceGroup << colorSchemeKey;
        const QDBusMessage reply = bus.call(call, QDBus::Block, portalWaitMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return unsignedValue(reply.arguments().constFirst());
        // Only a missing method is worth a second try with Read. A timeout or another error ends
        // the loop, so the wait is not spent again on a portal that does not answer.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) break;
    }
    return std::nullopt;
}

} // namespace

PortalAppearance::PortalAppearance(QDBusConnection session, ThemeName gtkThemeName, QObject* parent)
    : QObject(parent), gtkThemeName_(std::move(gtkThemeName)) {
    // Listen first, so a change made while the value is read is not lost.
    // The slot's variant type must be known by name before QtDBus looks the slot up.
    qRegisterMetaType<QDBusVariant>();
    session.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
    // No handler can be registered yet, so the first value is only stored; callers get it from
    // scheme().
    scheme_ = resolve(readPortalColorScheme(session));
}

std::optional<ColorScheme> PortalAppearance::fromPortalValue(std::uint32_t value) {
    if (value == 1) return ColorScheme::dark;
    if (value == 2) return ColorScheme::light;
    return std::nullopt;
}

bool PortalAppearance::themeNameIsDark(std::string_view name) {
    std::string lower(name);
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which UTF-8 bytes can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("dark") != std::string::npos;
}

std::string PortalAppearance::currentGtkThemeName() {
    // An empty GTK_THEME counts as unset and goes on to gsettings.
    if (const char* theme = std::getenv("GTK_THEME"); theme && *theme) return theme;
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) return {};
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("gtk-theme")});
    // False also covers a process that failed to start. After the kill, a short wait lets the
    // child end before the QProcess object is destroyed.
    if (!process.waitForFinished(portalWaitMs) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(100);
        return {};
    }
    QString name = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // gsettings prints strings in single quotes, so 'Adwaita-dark' becomes Adwaita-dark. The size
    // check keeps a lone quote from counting as both ends.
    if (name.size() >= 2 && name.startsWith('\'') && name.endsWith('\'')) name = name.mid(1, name.size() - 2);
    return name.toStdString();
}

// The theme name is asked for only when the portal's value is absent or neither 1 nor 2, since the
// default lookup may start a process. A null gtkThemeName_ gives light.
ColorScheme PortalAppearance::resolve(std::optional<std::uint32_t> portalValue) const {
    if (portalValue)
        if (const auto preferred = fromPortalValue(*portalValue)) return *preferred;
    return gtkThemeName_ && themeNameIsDark(gtkThemeName_()) ? ColorScheme::dark : ColorScheme::light;
}

void PortalAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != appearanceGroup || key != colorSchemeKey) return;
    const ColorScheme now = resolve(unsignedValue(value.variant()));
    // Schemes are compared, not portal values: a step from 0 to 2 under a light theme name tells
    // nobody.
    if (now == scheme_) return;
    scheme_ = now;
    // The copy lets a handler call onChange without invalidating this loop; a handler added that
    // way first runs at the next change.
    const auto handlers = handlers_;
    for (const Handler& handler : handlers) handler(now);
}

} // namespace quarn
