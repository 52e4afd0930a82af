#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDBusConnection>
#include <QObject>

#include "QuarnCore/Platform/DesktopAppearance.h"

class QDBusVariant;

namespace quarn {

// The colour scheme of the XDG desktop portal's settings
// (org.freedesktop.appearance color-scheme) on the session bus, followed
// through its SettingChanged signal. Where the portal is missing or has no
// preference, a GTK theme whose name says "dark" gives dark. Main thread.
class PortalAppearance final : public QObject, public DesktopAppearance {
    Q_OBJECT
  public:
    using ThemeName = std::function<std::string()>;
    explicit PortalAppearance(QDBusConnection session = QDBusConnection::sessionBus(),
                              ThemeName gtkThemeName = currentGtkThemeName, QObject* parent = nullptr);

    ColorScheme scheme() const override { return scheme_; }
    void onChange(Handler handler) override { handlers_.push_back(std::move(handler)); }

    // The portal's value: 1 prefers dark, 2 prefers light, anything else none.
    static std::optional<ColorScheme> fromPortalValue(std::uint32_t value);
    static bool themeNameIsDark(std::string_view name);
    // GTK_THEME, else GNOME's gtk-theme setting through gsettings; empty when neither says.
    static std::string currentGtkThemeName();

  private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    ColorScheme resolve(std::optional<std::uint32_t> portalValue) const;

    ThemeName gtkThemeName_;
    ColorScheme scheme_ = ColorScheme::light;
    std::vector<Handler> handlers_;
};

} // namespace quarn
