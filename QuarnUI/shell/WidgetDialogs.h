#pragma once

#include "QuarnUI/model/DialogService.h"

namespace quarn {

// The desktop's dialogs: an application-modal message box that answers at
// once, and the file dialogs with "All files (*)" after the given types.
class WidgetDialogs final : public DialogService {
public:
    std::size_t confirm(const std::string& title, const std::string& message, const std::vector<Button>& buttons) override;
    std::optional<std::string> openFile(const FilePanel& panel) override;
    std::optional<std::string> saveFile(const FilePanel& panel) override;
};

} // namespace quarn
