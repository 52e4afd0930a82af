#pragma once

#include "QuarnKit/Design/ToolEvent.h"

class QKeyEvent;

namespace quarn {

// The tool key of a key press.
ToolKey toolKey(const QKeyEvent& event);

} // namespace quarn
