#include "QuarnUI/shell/QtDialogService.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace quarn {

std::size_t QtDialogService::confirm(const std::string& title, const std::string& message,
                                     const std::vector<Button>& buttons) {
    QMessageBox box(parent_);
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(message));
    std::vector<QAbstractButton*> added;
    std::size_t cancelIndex = buttons.size();
    bool haveDefault = false;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Button& b = buttons[i];
        const QMessageBox::ButtonRole role = b.role == Role::destructive ? QMessageBox::DestructiveRole
                                             : b.role == Role::cancel    ? QMessageBox::RejectRole
                                                                         : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(QString::fromStdString(b.title), role);
        added.push_back(button);
        if (b.role == Role::normal && !haveDefault) {
            box.setDefaultButton(button);
            haveDefault = true;
        }
        if (b.role == Role::cancel && cancelIndex == buttons.size()) cancelIndex = i;
    }
    // Escape and the title bar's close button answer the cancel button, never another.
    if (cancelIndex < added.size()) box.setEscapeButton(added[cancelIndex]);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (added[i] == clicked) return i;
    return cancelIndex;
}

QStringList QtDialogService::filters(const FilePanel& panel) {
    QStringList out;
    if (!panel.extensions.empty()) {
        QStringList patterns;
        for (const std::string& e : panel.extensions) patterns << "*." + QString::fromStdString(e);
        const bool project = panel.extensions.size() == 1 && panel.extensions.front() == "quarn";
        out << (project ? QString(projectFilter) : QString("Files (%1)").arg(patterns.join(' ')));
    }
    out << anyFileFilter;
    return out;
}

std::optional<std::string> QtDialogService::openFile(const FilePanel& panel) {
    // The file dialog has no message line; its caption carries the message.
    const std::string& caption = panel.message.empty() ? panel.title : panel.message;
    const QString path = QFileDialog::getOpenFileName(parent_, QString::fromStdString(caption), QString(),
                                                      filters(panel).join(";;"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::vector<std::string> QtDialogService::openFiles(const FilePanel& panel) {
    const std::string& caption = panel.message.empty() ? panel.title : panel.message;
    QStringList paths;
    if (panel.acceptLabel.empty()) {
        paths = QFileDialog::getOpenFileNames(parent_, QString::fromStdString(caption), QString(),
                                              filters(panel).join(";;"));
    } else {
        QFileDialog dialog(parent_, QString::fromStdString(caption));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilters(filters(panel));
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(panel.acceptLabel));
        if (dialog.exec() == QDialog::Accepted) paths = dialog.selectedFiles();
    }
    std::vector<std::string> out;
    for (const QString& p : paths) out.push_back(p.toStdString());
    return out;
}

std::optional<std::string> QtDialogService::saveFile(const FilePanel& panel) {
    const QString suggested = panel.suggestedName ? QString::fromStdString(*panel.suggestedName) : QString();
    QFileDialog::Options options;
    if (!panel.confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
    if (panel.message.empty()) {
        const QString path = QFileDialog::getSaveFileName(parent_, QString::fromStdString(panel.title), suggested,
                                                          filters(panel).join(";;"), nullptr, options);
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    }
    // The platform panels have no message line; Qt's own panel takes one under its fields.
    QFileDialog dialog(parent_, QString::fromStdString(panel.title), QString(), filters(panel).join(";;"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(options | QFileDialog::DontUseNativeDialog);
    dialog.selectFile(suggested);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(QString::fromStdString(panel.message), &dialog);
        label->setWordWrap(true);
        label->setObjectName("panelMessage");
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace quarn
