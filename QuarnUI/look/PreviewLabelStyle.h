#pragma once

class QToolButton;

namespace quarn {

// A label shown as its icon alone, or as its title beside its icon.
struct PreviewLabelStyle {
    bool iconOnly = false;

    void apply(QToolButton& button) const;
};

} // namespace quarn
