#pragma once

#include <functional>
#include <string>

namespace quarn {

class AppModel;

// What the shell asks of the document operations. Each member is empty until
// the operation exists; menu rows and hooks for an empty member are left out.
struct DocumentActions {
    std::function<void()> newProject;
    std::function<void()> openProject;
    std::function<void(bool as)> saveProject;
    // Opens a project file as the document, asking first about unsaved work.
    std::function<bool(const std::string& path)> openFile;
    // True when unsaved work may be dropped (after saving or on "Don't Save").
    std::function<bool()> confirmDiscard;

    // Reads project files straight into the model; asks through the model's
    // dialogs before dropping unsaved work. Save is not offered here.
    static DocumentActions basic(AppModel& model);
};

} // namespace quarn
