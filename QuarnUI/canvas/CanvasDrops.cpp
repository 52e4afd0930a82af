// Pictures and image data dropped on the canvas land where they are dropped.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "QuarnKit/Design/SelectTool.h"
#include "QuarnPlatform/Images/OfferedPicture.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

std::optional<CanvasView::Drop> CanvasView::dropContents(const QMimeData& mime) {
    std::vector<std::string> files;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    if (!files.empty()) {
        const bool allPictures = std::all_of(files.begin(), files.end(), Editing::isPicturePath);
        return Drop{allPictures ? Drop::Kind::pictures : Drop::Kind::files, std::move(files), {}};
    }
    // The bytes as they came, for the reading program to read or refuse.
    if (const auto offered = offeredPicture(mime)) {
        const QByteArray& data = offered->bytes;
        return Drop{Drop::Kind::imageData, {},
                    std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                              reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size())};
    }
    return std::nullopt;
}

bool CanvasView::performDrop(const QMimeData& mime, QPointF view) {
    if (!alive_) return false;
    std::optional<Drop> drop = dropContents(mime);
    // Other files join the window's import route, which this canvas does not own.
    if (!drop || drop->kind == Drop::Kind::files) return false;
    const Vec2 at = toWorld(view);
    if (drop->kind == Drop::Kind::imageData) {
        if (static_cast<std::int64_t>(drop->data.size()) > maxDroppedBytes) {
            model_.messages.setAlert(Messages::AlertMessage{
                Uuid::random(), "Couldn't place the picture",
                "The picture is too large to place (more than 256 MB).", std::nullopt});
            return false;
        }
        return model_.editing.pasteImage(std::move(drop->data), "Dropped image", at);
    }
    // Read, decoded and placed on the pool, one undo step each, in this order.
    for (const std::string& path : drop->paths) model_.editing.placeImageFile(path, at, {});
    model_.view.setSidebarTab(SidebarTab::design);
    model_.editing.setActiveToolID(SelectTool::toolID);
    return true;
}

void CanvasView::dragEnterEvent(QDragEnterEvent* event) {
    const auto drop = dropContents(*event->mimeData());
    if (drop && drop->kind != Drop::Kind::files) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CanvasView::dropEvent(QDropEvent* event) {
    if (performDrop(*event->mimeData(), viewPoint(event->position()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace quarn
