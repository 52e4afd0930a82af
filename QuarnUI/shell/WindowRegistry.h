#pragma once

#include <functional>
#include <map>
#include <string>

#include <QPointer>
#include <QWidget>

namespace quarn {

// The application's single-instance windows by id: opening makes the window
// once, then brings the same one to the front.
class WindowRegistry {
public:
    using Factory = std::function<QWidget*()>;
    WindowRegistry() = default;
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;
    // The windows go with the registry, before the model they show.
    ~WindowRegistry();
    void registerWindow(const std::string& id, Factory factory) { factories_[id] = std::move(factory); }
    bool has(const std::string& id) const { return factories_.contains(id); }
    // The window, or nullptr when no factory is registered for the id.
    QWidget* open(const std::string& id);
    void close(const std::string& id);
    void closeAll();
    QWidget* window(const std::string& id) const;

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, QPointer<QWidget>> open_;
};

} // namespace quarn
