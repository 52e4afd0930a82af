#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace quarn {

// For scripts that drive the real windows by mouse and keys: where each visible
// button, label, field, tab and menu row sits on the screen, by its text, so a
// script clicks a row by its name instead of counting key presses. Written to
// one file, replaced whole whenever what shows changes.
class WidgetMap : public QObject {
public:
    // One line a visible item: kind, x, y, width, height (global, device
    // independent), enabled (1/0), window title, object name, text, and for a
    // check box or toggle whether it is on (1/0); tab-separated.
    static QString describe();

    WidgetMap(QString path, QObject* parent = nullptr);
    // Writes the map now when it changed.
    void write();

private:
    QString path_;
    QString last_;
    QTimer timer_;
};

} // namespace quarn
