#pragma once

#include <functional>
#include <string>

namespace quarn {

class Document;

// What the shell asks of the document operations, as one set of actions so
// tests can watch or replace them.
struct DocumentActions {
    std::function<void()> newProject;
    std::function<void()> openProject;
    std::function<void(bool as)> saveProject;
    // Opens a file handed to the application, asking first about unsaved work.
    std::function<void(const std::string& path)> openFile;
    // True when unsaved work may be dropped (after saving or on "Don't Save").
    std::function<bool()> confirmDiscard;

    static DocumentActions of(Document& document);
};

} // namespace quarn
