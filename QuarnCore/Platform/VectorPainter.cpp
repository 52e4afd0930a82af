/*
 * Keeps one process-wide painter behind a mutex. Readers get their own shared pointer, so a
 * painter replaced by install lives on until its last user lets go.
 */
#include "QuarnCore/Platform/VectorPainter.h"

#include <mutex>

namespace quarn {

namespace {

std::mutex& painterMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const VectorPainter>& installedPainter() {
    static std::shared_ptr<const VectorPainter> painter;
    return painter;
}

} // namespace

std::shared_ptr<const VectorPainter> VectorPainter::current() {
    std::lock_guard lock(painterMutex());
    return installedPainter();
}

void VectorPainter::install(std::shared_ptr<const VectorPainter> painter) {
    std::lock_guard lock(painterMutex());
    installedPainter() = std::move(painter);
}

} // namespace quarn
