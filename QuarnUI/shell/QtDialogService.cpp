#include "QuarnUI/shell/QtDialogService.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "QuarnCore/Platform/SettingsStore.h"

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

namespace {

// A panel titled with its own title; its message, when it has one, on a line of
// its own under the fields (the platform panels have none, so Qt's own is used).
void preparePanel(QFileDialog& dialog, const DialogService::FilePanel& panel, const QString& folder) {
    dialog.setWindowTitle(QString::fromStdString(panel.title));
    dialog.setNameFilters(QtDialogService::filters(panel));
    dialog.setDirectory(folder);
    if (!panel.acceptLabel.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(panel.acceptLabel));
    if (panel.message.empty()) return;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(QString::fromStdString(panel.message), &dialog);
        label->setWordWrap(true);
        label->setObjectName("panelMessage");
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QStringList chosenFiles(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

} // namespace

std::string QtDialogService::folderKey(const FilePanel& panel) {
    return "fileDialogs.lastFolder." + (panel.folderKind.empty() ? std::string("files") : panel.folderKind);
}

QString QtDialogService::startFolder(const FilePanel& panel) const {
    if (settings_)
        if (const auto last = settings_->string(folderKey(panel)))
            if (QFileInfo info(QString::fromStdString(*last)); info.isAbsolute() && info.isDir()) return info.filePath();
    return QDir::homePath();
}

void QtDialogService::rememberFolder(const FilePanel& panel, const QString& chosen) {
    if (!settings_ || chosen.isEmpty()) return;
    settings_->setValue(folderKey(panel), SettingValue(QFileInfo(chosen).absolutePath().toStdString()));
}

std::optional<std::string> QtDialogService::openFile(const FilePanel& panel) {
    QFileDialog dialog(parent_);
    dialog.setFileMode(QFileDialog::ExistingFile);
    preparePanel(dialog, panel, startFolder(panel));
    const QStringList paths = chosenFiles(dialog);
    if (paths.isEmpty() || paths.front().isEmpty()) return std::nullopt;
    rememberFolder(panel, paths.front());
    return paths.front().toStdString();
}

std::vector<std::string> QtDialogService::openFiles(const FilePanel& panel) {
    QFileDialog dialog(parent_);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    preparePanel(dialog, panel, startFolder(panel));
    const QStringList paths = chosenFiles(dialog);
    std::vector<std::string> out;
    for (const QString& p : paths) out.push_back(p.toStdString());
    if (!paths.isEmpty()) rememberFolder(panel, paths.front());
    return out;
}

std::optional<std::string> QtDialogService::saveFile(const FilePanel& panel) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!panel.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QString folder = startFolder(panel);
    preparePanel(dialog, panel, folder);
    if (panel.suggestedName) dialog.selectFile(QDir(folder).filePath(QString::fromStdString(*panel.suggestedName)));
    const QStringList paths = chosenFiles(dialog);
    if (paths.isEmpty() || paths.front().isEmpty()) return std::nullopt;
    rememberFolder(panel, paths.front());
    return paths.front().toStdString();
}

} // namespace quarn
