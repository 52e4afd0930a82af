#include "QuarnUI/shell/WidgetMap.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSlider>
#include <QTabBar>
#include <QTextEdit>

namespace quarn {

namespace {

// Tabs and new lines would break the line's columns.
QString flat(QString text) {
    text.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return text;
}

// Without the mnemonic marks: "&Create" reads "Create".
QString withoutMarks(QString text) { return text.remove(QRegularExpression(QStringLiteral("&(?!&)"))); }

// A menu's "&Array…\tCtrl+R" is read as the user reads it: "Array…".
QString rowText(const QAction& action) {
    QString text = action.text();
    if (const auto tab = text.indexOf('\t'); tab >= 0) text.truncate(tab);
    return withoutMarks(text);
}

void line(QString& out, const char* kind, const QRect& r, bool enabled, const QWidget& window, const QString& name,
          const QString& text, const QString& state = {}) {
    out += QString::fromLatin1(kind) + '\t' + QString::number(r.x()) + '\t' + QString::number(r.y()) + '\t' +
           QString::number(r.width()) + '\t' + QString::number(r.height()) + '\t' + (enabled ? '1' : '0') + '\t' +
           flat(window.windowTitle()) + '\t' + flat(name) + '\t' + flat(text) + '\t' + state + '\n';
}

QRect globalRect(const QWidget& w, const QRect& local) { return QRect(w.mapToGlobal(local.topLeft()), local.size()); }

// A menu's or a menu bar's rows, where it draws them.
template <class Menu> void describeRows(QString& out, Menu& menu, const char* kind) {
    for (QAction* a : menu.actions())
        if (a->isVisible() && !a->isSeparator())
            line(out, kind, globalRect(menu, menu.actionGeometry(a)), a->isEnabled(), *menu.window(), a->objectName(),
                 rowText(*a));
}

void describeWidget(QString& out, QWidget& w) {
    // Only what the user can see: scrolled out of its area or covered by its parent's edge, it is not there.
    if (w.visibleRegion().isEmpty()) return;
    const QWidget& window = *w.window();
    const QRect r = globalRect(w, w.rect());
    const QString name = w.objectName();
    const bool on = w.isEnabled();
    if (auto* menu = qobject_cast<QMenu*>(&w)) return describeRows(out, *menu, "menu-row");
    if (auto* bar = qobject_cast<QMenuBar*>(&w)) return describeRows(out, *bar, "menu-title");
    if (auto* tabs = qobject_cast<QTabBar*>(&w)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                line(out, "tab", globalRect(w, tabs->tabRect(i)), tabs->isTabEnabled(i), window, name,
                     withoutMarks(tabs->tabText(i)));
        return;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(&w)) {
        QString text = withoutMarks(b->text());
        if (text.isEmpty()) text = b->accessibleName();
        if (text.isEmpty()) text = b->toolTip();
        line(out, "button", r, on, window, name, text, b->isCheckable() ? QString(b->isChecked() ? '1' : '0') : QString());
    } else if (auto* l = qobject_cast<QLabel*>(&w)) {
        line(out, "label", r, on, window, name, l->text());
    } else if (auto* c = qobject_cast<QComboBox*>(&w)) {
        line(out, "combo", r, on, window, name, c->accessibleName() + '=' + c->currentText());
    } else if (auto* e = qobject_cast<QLineEdit*>(&w)) {
        if (!qobject_cast<QComboBox*>(w.parentWidget()) && !qobject_cast<QAbstractSpinBox*>(w.parentWidget()))
            line(out, "field", r, on, window, name, e->accessibleName() + '=' + e->text());
    } else if (auto* s = qobject_cast<QAbstractSpinBox*>(&w)) {
        line(out, "field", r, on, window, name, s->accessibleName() + '=' + s->text());
    } else if (auto* slider = qobject_cast<QSlider*>(&w)) {
        line(out, "slider", r, on, window, name, slider->accessibleName() + '=' + QString::number(slider->value()));
    } else if (qobject_cast<QTextEdit*>(&w) || qobject_cast<QPlainTextEdit*>(&w)) {
        line(out, "text", r, on, window, name, w.accessibleName());
    } else if (!name.isEmpty() || !w.accessibleName().isEmpty()) {
        line(out, "widget", r, on, window, name, w.accessibleName());
    }
}

} // namespace

QString WidgetMap::describe() {
    QString out;
    // The open menu first: a script looking for a row finds the menu's, not a button of the same name behind it.
    QWidget* popup = QApplication::activePopupWidget();
    if (popup) {
        // Whatever pops up (a menu, a drop-down's list) says it is open, by its class.
        line(out, "popup", QRect(popup->mapToGlobal(QPoint(0, 0)), popup->size()), true, *popup,
             QString::fromLatin1(popup->metaObject()->className()), QString());
        describeWidget(out, *popup);
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top == popup) continue;
        describeWidget(out, *top);
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->isVisible() && w->window() == top) describeWidget(out, *w);
    }
    return out;
}

WidgetMap::WidgetMap(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    timer_.setInterval(150);
    connect(&timer_, &QTimer::timeout, this, &WidgetMap::write);
    timer_.start();
}

void WidgetMap::write() {
    QString now = describe();
    if (now == last_) return;
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(now.toUtf8());
    if (file.commit()) last_ = std::move(now);
}

} // namespace quarn
