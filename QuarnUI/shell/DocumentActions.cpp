/*
 * Each action captures a plain pointer to the document, so the document has to outlive every copy
 * of the set; openFile passes through confirmDiscard first.
 */
#include "QuarnUI/shell/DocumentActions.h"

#include "QuarnUI/model/Document.h"

namespace quarn {

DocumentActions DocumentActions::of(Document& document) {
    Document* d = &document;
    DocumentActions a;
    a.newProject = [d] { d->newProject(); };
    a.openProject = [d] { d->openProject(); };
    a.saveProject = [d](bool as) { d->saveProject(as); };
    a.openFile = [d](const std::string& path) { d->confirmDiscard([d, path] { d->openFile(path); }); };
    a.confirmDiscard = [d] { return d->confirmDiscard(); };
    return a;
}

} // namespace quarn
