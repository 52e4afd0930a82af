#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// Questions to the user and file panels. The application's form shows modal
// dialogs; tests script the answers, so nothing ever blocks.
class DialogService {
public:
    enum class Role { normal, cancel, destructive };
    struct Button {
        std::string title;
        Role role = Role::normal;
    };
    struct FilePanel {
        std::string title = {};
        std::vector<std::string> extensions = {}; // without dots; empty: any file
        std::optional<std::string> suggestedName = {};
        std::string message = {}; // shown with the panel; empty for none
        bool confirmOverwrite = true; // a save panel asks before replacing the chosen file
        std::string acceptLabel = {}; // the confirm button's title; empty for the platform's own
        // The kind of file, e.g. "project": a panel opens in the folder last used for
        // its kind. Empty: one folder shared by every other panel.
        std::string folderKind = {};
    };

    // A button with what it does.
    struct ActionButton {
        std::string title;
        Role role = Role::normal;
        std::function<void()> action;
    };

    virtual ~DialogService() = default;

    // Asks, then runs the chosen button's action before returning; an answer
    // that names none of the buttons runs nothing.
    void ask(const std::string& title, const std::string& message, const std::vector<ActionButton>& buttons);

    // The index of the chosen button; the cancel button's when the dialog is
    // closed without a choice.
    virtual std::size_t confirm(const std::string& title, const std::string& message,
                                const std::vector<Button>& buttons) = 0;
    // A chosen path, or none when the user cancelled.
    virtual std::optional<std::string> openFile(const FilePanel& panel) = 0;
    virtual std::optional<std::string> saveFile(const FilePanel& panel) = 0;
    // Several files; empty when the user cancelled. By default one file through openFile.
    virtual std::vector<std::string> openFiles(const FilePanel& panel);
};

} // namespace quarn
