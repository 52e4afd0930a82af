#include "QuarnKit/Design/GraphicsContext.h"

#include "QuarnKit/Forms/FormCategory.h"

namespace quarn {

OverlayColor OverlayColor::systemBlue() {
    const SRGBColor c = FormCategories::systemBlue(Appearance::light);
    return {c.red, c.green, c.blue, 1};
}

} // namespace quarn
