/*
 * Decides what a touch on the canvas does and supplies the texts of the finger setting. The route
 * follows from the pointer kind first, then the pencil's live state, and only then the user's
 * mode, so the order of the tests in route is the priority.
 */
#include "QuarnCore/Canvas/TouchRouter.h"

namespace quarn {

std::string_view FingerMode::rawValue() const {
    switch (value) {
    case followSystem: return "followSystem";
    case draw: return "draw";
    case panAndSelect: return "panAndSelect";
    }
    return "followSystem";
}

std::string_view FingerMode::title() const {
    switch (value) {
    case followSystem: return "Follow iPad setting";
    case draw: return "Draw";
    case panAndSelect: return "Pan and select";
    }
    return "";
}

std::string_view FingerMode::explanation() const {
    switch (value) {
    case followSystem:
        return "Fingers draw until you use the Apple Pencil on the canvas. After that, or whenever “Only Draw with "
               "Apple Pencil” is on in the iPad’s Settings, one finger pans, a tap selects and only the Pencil draws.";
    case draw: return "Fingers draw and edit like the Apple Pencil. Two fingers pan and pinch to zoom.";
    case panAndSelect: return "One finger pans and a tap selects; only the Apple Pencil draws. Two fingers pinch to zoom.";
    }
    return "";
}

FingerMode FingerMode::stored(const std::optional<std::string>& text) {
    if (text == "draw") return draw;
    if (text == "panAndSelect") return panAndSelect;
    return followSystem;
}

bool TouchRouter::fingersNavigate() const {
    switch (fingerMode) {
    case FingerMode::draw: return false;
    case FingerMode::panAndSelect: return true;
    // In this mode a single pencil touch switches fingers to navigation, since pencilTouchedCanvas
    // sets the flag and does not clear it.
    case FingerMode::followSystem: return systemPrefersPencilOnly || pencilUsedThisSession;
    }
    return false;
}

TouchRoute TouchRouter::route(CanvasInput input) const {
    if (input != CanvasInput::finger) return TouchRoute::tool;
    // A finger landing while the pencil is down is dropped even in draw mode; a hovering pencil
    // still lets it pan, but not select or draw.
    if (pencilTouching) return TouchRoute::ignore;
    if (pencilHovering) return TouchRoute::panOnly;
    return fingersNavigate() ? TouchRoute::panAndSelect : TouchRoute::toolWhenMoved;
}

} // namespace quarn
