/*
 * Supplies the opaque overlay colours: blue follows the form palette's light appearance, while the
 * others are fixed channel values divided by 255, so 59 becomes about 0.231.
 */
#include "QuarnKit/Design/GraphicsContext.h"

#include "QuarnKit/Forms/FormCategory.h"

namespace quarn {

OverlayColor OverlayColor::systemBlue() {
    const SRGBColor c = FormCategories::systemBlue(Appearance::light);
    return {c.red, c.green, c.blue, 1};
}

OverlayColor OverlayColor::systemRed() { return {255 / 255.0, 59 / 255.0, 48 / 255.0, 1}; }
OverlayColor OverlayColor::systemTeal() { return {48 / 255.0, 176 / 255.0, 199 / 255.0, 1}; }
OverlayColor OverlayColor::systemOrange() { return {255 / 255.0, 149 / 255.0, 0 / 255.0, 1}; }

} // namespace quarn
