#include "QuarnUI/shell/WindowRegistry.h"

namespace quarn {

WindowRegistry::~WindowRegistry() {
    for (auto& [id, w] : open_) delete w.data();
}

QWidget* WindowRegistry::open(const std::string& id) {
    QWidget* w = window(id);
    if (!w) {
        auto f = factories_.find(id);
        if (f == factories_.end()) return nullptr;
        w = f->second();
        if (!w) return nullptr;
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        open_[id] = w;
    }
    // Asked for, a minimised window comes back as it was (maximised stays so).
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void WindowRegistry::close(const std::string& id) {
    if (QWidget* w = window(id)) w->close();
}

void WindowRegistry::closeAll() {
    for (auto& [id, w] : open_)
        if (w) w->close();
}

QWidget* WindowRegistry::window(const std::string& id) const {
    auto it = open_.find(id);
    return it == open_.end() ? nullptr : it->second.data();
}

} // namespace quarn
