#include "QuarnUI/look/Appearance.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QWidget>

#include "QuarnUI/look/LayersStyle.h"

namespace quarn {

namespace {
QPalette scheme(QColor window, QColor base, QColor alternate, QColor text, QColor secondary, QColor disabled,
                QColor button, QColor mid, QColor light, QColor dark, QColor link) {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, alternate);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        p.setColor(group, QPalette::Highlight, LayersStyle::actionBlue);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, link);
        p.setColor(group, QPalette::LinkVisited, link);
        p.setColor(group, QPalette::Mid, mid);
        p.setColor(group, QPalette::Light, light);
        p.setColor(group, QPalette::Midlight, light);
        p.setColor(group, QPalette::Dark, dark);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
        p.setColor(group, QPalette::BrightText, Qt::white);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, button);
    p.setColor(QPalette::Disabled, QPalette::Highlight, mid);
    return p;
}
} // namespace

QPalette lightPalette() {
    // The secondary grey reads at 4.5:1 on the window and on the tinted rows
    // and cards drawn on it (4.7:1 on a selected layer's blue); the disabled
    // grey stays lighter than it, as inactive text need not.
    return scheme({236, 236, 236}, {255, 255, 255}, {245, 245, 245}, {29, 29, 31}, {96, 96, 100},
                  {142, 142, 147}, {246, 246, 246}, {200, 200, 204}, {255, 255, 255}, {160, 160, 164},
                  // Darker than the action blue, which is 4.1:1 on the window: this is 5.2:1.
                  QColor(28, 100, 165));
}

QPalette darkPalette() {
    // The secondary grey is 4.5:1 on the lightest ground it is drawn on, the
    // settings pages' panel (Fusion lightens the button colour for it).
    return scheme(
        {40, 40, 42}, {30, 30, 32}, {46, 46, 48}, {235, 235, 240}, {184, 184, 189},
        // Secondary grey on a dark button reads as enabled; disabled text sits much nearer the button.
        {108, 108, 112}, {58, 58, 60}, {72, 72, 76}, {84, 84, 88}, {20, 20, 22},
        // The light style's blue is 3.1:1 on the dark window; this one is 6:1.
        {100, 170, 240});
}

void applyScheme(const QPalette& palette) {
    QApplication::setPalette(palette);
    // A label's links take the link colour when its text is laid out, not
    // when the palette changes: lay them out again in the new scheme's colour.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text().contains(QLatin1String("href"))) {
            const QString text = label->text();
            label->clear(); // the same text again would be taken as no change
            label->setText(text);
        }
    // Parents first, so that each sheet is applied over its parent's new colours.
    std::vector<std::pair<int, QWidget*>> styled;
    for (QWidget* w : QApplication::allWidgets()) {
        if (!w->testAttribute(Qt::WA_StyleSheet)) continue;
        int depth = 0;
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) ++depth;
        styled.emplace_back(depth, w);
    }
    std::stable_sort(styled.begin(), styled.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, w] : styled) {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}

} // namespace quarn
