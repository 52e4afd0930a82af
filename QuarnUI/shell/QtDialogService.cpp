#include "QuarnUI/shell/QtDialogService.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

std::size_t QtDialogService::confirm(const std::string& title, const std::string& message,
                                     const std::vector<Button>& buttons) {
    QMessageBox box(parent_);
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(QMessageBox::Warning);
    // A question's words may carry a file's or a server's own.
    outside::setPlainText(box, OutsideText::line(title).text(), OutsideText::body(message).text());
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

// Sets the kept dialog up for a panel as a new one would show it: its title,
// mode, button, filters, folder and message, with nothing typed, picked or
// visited by the panel before it.
void preparePanel(QFileDialog& dialog, const DialogService::FilePanel& panel, const QString& folder,
                  QFileDialog::FileMode fileMode) {
    const bool save = fileMode == QFileDialog::AnyFile;
    QFileDialog::Options options;
    if (save && !panel.confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
    // The platform panels have no room for a message: Qt's own shows it.
    if (!panel.message.empty()) options |= QFileDialog::DontUseNativeDialog;
    dialog.setOptions(options);
    dialog.setWindowTitle(QString::fromStdString(panel.title));
    // An empty label gives the mode's own ("Open", "Save") back when the mode is set below.
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(panel.acceptLabel));
    dialog.setFileMode(fileMode);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setNameFilters(QtDialogService::filters(panel));
    dialog.setDirectory(folder);
    // Qt's own dialog keeps the last name typed and the last file picked in a
    // folder it shows again, and goes Back to where the panel before went; a new
    // one goes Back only once the user has moved (its history of folders, kept in
    // Qt's settings, stays as a new one reads it).
    if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit")) name->clear();
    if (auto* list = dialog.findChild<QAbstractItemView*>("listView"); list && list->selectionModel())
        list->selectionModel()->clear();
    for (const char* step : {"backButton", "forwardButton"})
        if (auto* button = dialog.findChild<QAbstractButton*>(step)) button->setEnabled(false);
    auto* label = dialog.findChild<QLabel*>("panelMessage");
    if (!label && !panel.message.empty())
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            label = new QLabel(&dialog);
            label->setWordWrap(true);
            label->setObjectName("panelMessage");
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    if (label) {
        label->setTextFormat(Qt::PlainText);
        label->setText(QString::fromStdString(panel.message));
        label->setVisible(!panel.message.empty());
    }
    if (save && panel.suggestedName) dialog.selectFile(QDir(folder).filePath(QString::fromStdString(*panel.suggestedName)));
}

// The folders under `parent` the model has listed.
void collectListed(const QFileSystemModel& model, const QModelIndex& parent, QStringList& listed) {
    for (int row = 0, rows = model.rowCount(parent); row < rows; ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        if (!model.isDir(child)) continue;
        if (!model.canFetchMore(child)) listed.append(model.filePath(child));
        collectListed(model, child, listed);
    }
}

// Hidden, the kept dialog's folder model would go on watching every folder it
// listed (the one shown, and each one a typed path passed through) and take in
// each change there on the main thread. Watching stops, and every folder is
// forgotten as listed, so the next panel lists afresh the folders it reaches
// and watches them as a new dialog would: the model forgets a folder as it
// stops being its root, its root ends at none. Unheard by the dialog; its views
// and the name field's completions let go of the folder too, or they list it again.
void stopWatchingFolders(QFileDialog& dialog) {
    auto* model = dialog.findChild<QFileSystemModel*>("qt_filesystem_model");
    if (!model) return;
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        if (view->model() == model) view->setRootIndex(QModelIndex());
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->model() == model) completer->setCompletionPrefix(QString());
    const QSignalBlocker unheard(model);
    model->setOption(QFileSystemModel::DontWatchForChanges, true);
    QStringList listed;
    collectListed(*model, QModelIndex(), listed);
    for (const QString& folder : listed) model->setRootPath(folder);
    model->setRootPath(QString());
}

void resumeWatchingFolders(QFileDialog& dialog) {
    if (auto* model = dialog.findChild<QFileSystemModel*>("qt_filesystem_model"))
        model->setOption(QFileSystemModel::DontWatchForChanges, false);
}

} // namespace

QtDialogService::~QtDialogService() { delete kept_.data(); }

QFileDialog* QtDialogService::keptDialog() const { return static_cast<QFileDialog*>(kept_.data()); }

QStringList QtDialogService::runPanel(const FilePanel& panel, Mode mode) {
    // A panel asked for while the kept one shows (from inside it) gets one of its own.
    std::unique_ptr<QFileDialog> own;
    if (QFileDialog* kept = keptDialog(); kept && kept->isVisible()) {
        own = std::make_unique<QFileDialog>(parent_);
    } else if (!kept || kept->parentWidget() != parent_) {
        delete kept;
        kept_ = new QFileDialog(parent_);
    }
    QFileDialog& dialog = own ? *own : *keptDialog();
    if (!own) resumeWatchingFolders(dialog);
    preparePanel(dialog, panel, startFolder(panel),
                 mode == Mode::save      ? QFileDialog::AnyFile
                 : mode == Mode::openOne ? QFileDialog::ExistingFile
                                         : QFileDialog::ExistingFiles);
    const int answer = dialog.exec();
    // The name field's list of completions is a window of its own: hidden with
    // a kept dialog it would stay up and take the keys meant for the main window.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->popup()) completer->popup()->hide();
    // Taken first: a typed name is read against the folder shown.
    const QStringList chosen = answer == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    if (!own) stopWatchingFolders(dialog);
    return chosen;
}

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
    const QStringList paths = runPanel(panel, Mode::openOne);
    if (paths.isEmpty() || paths.front().isEmpty()) return std::nullopt;
    rememberFolder(panel, paths.front());
    return paths.front().toStdString();
}

std::vector<std::string> QtDialogService::openFiles(const FilePanel& panel) {
    const QStringList paths = runPanel(panel, Mode::openMany);
    std::vector<std::string> out;
    for (const QString& p : paths) out.push_back(p.toStdString());
    if (!paths.isEmpty()) rememberFolder(panel, paths.front());
    return out;
}

std::optional<std::string> QtDialogService::saveFile(const FilePanel& panel) {
    const QStringList paths = runPanel(panel, Mode::save);
    if (paths.isEmpty() || paths.front().isEmpty()) return std::nullopt;
    rememberFolder(panel, paths.front());
    return paths.front().toStdString();
}

} // namespace quarn
