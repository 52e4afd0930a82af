#include "QuarnUI/look/PreviewLabelStyle.h"

#include <QToolButton>

namespace quarn {

void PreviewLabelStyle::apply(QToolButton& button) const {
    button.setToolButtonStyle(iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    // The title stays readable as a tooltip when only the icon shows.
    if (iconOnly && button.toolTip().isEmpty()) button.setToolTip(button.text());
}

} // namespace quarn
