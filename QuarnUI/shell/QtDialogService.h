#pragma once

#include <QStringList>

#include "QuarnUI/model/DialogService.h"

class QWidget;

namespace quarn {

// The application's questions and file panels: application-modal message
// boxes and file dialogs, answered before the call returns.
class QtDialogService : public DialogService {
public:
    static constexpr const char* projectFilter = "Tavren projects (*.quarn)";
    static constexpr const char* anyFileFilter = "All files (*)";

    explicit QtDialogService(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    std::size_t confirm(const std::string& title, const std::string& message, const std::vector<Button>& buttons) override;
    std::optional<std::string> openFile(const FilePanel& panel) override;
    std::optional<std::string> saveFile(const FilePanel& panel) override;
    std::vector<std::string> openFiles(const FilePanel& panel) override;

    // The name filters of a panel: one for its extensions, then any file.
    static QStringList filters(const FilePanel& panel);

private:
    QWidget* parent_ = nullptr;
};

} // namespace quarn
