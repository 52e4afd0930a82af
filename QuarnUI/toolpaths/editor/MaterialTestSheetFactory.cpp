/*
 * Hands the model's toolpaths and the general starting settings to a new, still unshown sheet.
 */
#include "QuarnUI/toolpaths/editor/MaterialTestSheet.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

QDialog* makeMaterialTestSheet(AppModel& model, QWidget* parent) {
    return new MaterialTestSheet(model.toolpaths(), MaterialTestSheet::general(), parent);
}

} // namespace quarn
