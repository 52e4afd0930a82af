#pragma once

#include <memory>

#include <QPointer>
#include <QStringList>

#include "QuarnUI/model/DialogService.h"

class QFileDialog;
class QWidget;

namespace quarn {

class SettingsStore;

// The application's questions and file panels: application-modal message
// boxes and file dialogs, answered before the call returns. One file dialog
// serves every panel, set up afresh for each: making one reads a folder's
// whole listing and Qt's settings file, and closing one writes that file to
// disk, on the window's thread.
class QtDialogService : public DialogService {
public:
    static constexpr const char* projectFilter = "Tavren projects (*.quarn)";
    static constexpr const char* anyFileFilter = "All files (*)";

    // Without settings every panel opens in the home folder.
    explicit QtDialogService(QWidget* parent = nullptr, SettingsStore* settings = nullptr)
        : parent_(parent), settings_(settings) {}
    ~QtDialogService() override;
    void setParent(QWidget* parent) { parent_ = parent; }

    std::size_t confirm(const std::string& title, const std::string& message, const std::vector<Button>& buttons) override;
    std::optional<std::string> openFile(const FilePanel& panel) override;
    std::optional<std::string> saveFile(const FilePanel& panel) override;
    std::vector<std::string> openFiles(const FilePanel& panel) override;

    // The name filters of a panel: one for its extensions, then any file.
    static QStringList filters(const FilePanel& panel);

    // The settings key of the folder last used for a panel's kind of file.
    static std::string folderKey(const FilePanel& panel);
    // Where a panel opens: the folder last used for its kind while it still
    // exists, else the home folder.
    QString startFolder(const FilePanel& panel) const;

    // The dialog kept for the panels; none before the first one.
    QFileDialog* keptDialog() const;

private:
    enum class Mode { openOne, openMany, save };
    // Shows the panel and answers the files chosen (none when cancelled).
    QStringList runPanel(const FilePanel& panel, Mode mode);
    void rememberFolder(const FilePanel& panel, const QString& chosen);
    QWidget* parent_ = nullptr;
    QPointer<QObject> kept_; // a QFileDialog: QPointer asks for the whole type
    SettingsStore* settings_ = nullptr;
};

} // namespace quarn
