#pragma once

#include <functional>

#include <QToolButton>
#include <QWidget>

namespace quarn {

// A folded floating panel: symbol, title · status, an optional dot and a
// chevron pointing the way the panel opens, on a capsule card. Its owner
// attaches the click, drag and menu.
class FloatingPanelPill : public QWidget {
public:
    static constexpr int pillHeight = 34;
    static constexpr int padding = 14;
    FloatingPanelPill(QString symbol, QString title, QString status, bool dot, bool pinnedToBottom,
                      QWidget* parent = nullptr);
    QString chevron() const;
    const QString& status() const { return status_; }
    static QColor secondaryGrey(bool dark);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_, title_, status_;
    bool dot_, pinnedToBottom_;
};

// The chevron on an open floating panel that folds it.
class PanelCollapseButton : public QToolButton {
public:
    PanelCollapseButton(const QString& title, bool pinnedToBottom, std::function<void()> action, QWidget* parent = nullptr);
    QString chevron() const { return chevron_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString chevron_;
};

} // namespace quarn
