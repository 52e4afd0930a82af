#include "QuarnUI/shell/WidgetDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace quarn {

namespace {
QString filters(const DialogService::FilePanel& panel) {
    QStringList patterns;
    for (const std::string& e : panel.extensions) patterns << "*." + QString::fromStdString(e);
    QString f;
    if (!patterns.isEmpty()) f = QString::fromStdString(panel.title) + " (" + patterns.join(' ') + ");;";
    return f + "All files (*)";
}
} // namespace

std::size_t WidgetDialogs::confirm(const std::string& title, const std::string& message, const std::vector<Button>& buttons) {
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(message));
    std::vector<QAbstractButton*> made;
    std::size_t cancel = buttons.empty() ? 0 : buttons.size() - 1;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto role = buttons[i].role == Role::cancel        ? QMessageBox::RejectRole
                          : buttons[i].role == Role::destructive ? QMessageBox::DestructiveRole
                                                                 : QMessageBox::AcceptRole;
        QPushButton* b = box.addButton(QString::fromStdString(buttons[i].title), role);
        if (i == 0) box.setDefaultButton(b);
        if (buttons[i].role == Role::cancel) {
            box.setEscapeButton(b);
            cancel = i;
        }
        made.push_back(b);
    }
    box.exec();
    for (std::size_t i = 0; i < made.size(); ++i)
        if (box.clickedButton() == made[i]) return i;
    return cancel;
}

std::optional<std::string> WidgetDialogs::openFile(const FilePanel& panel) {
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString::fromStdString(panel.title),
                                                      {}, filters(panel));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> WidgetDialogs::saveFile(const FilePanel& panel) {
    const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString::fromStdString(panel.title),
                                                      QString::fromStdString(panel.suggestedName.value_or("")),
                                                      filters(panel));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

} // namespace quarn
