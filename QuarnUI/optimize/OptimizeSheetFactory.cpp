/*
 * Builds the sheet from the application model's parts; a given parent owns it.
 */
#include "QuarnUI/optimize/OptimizeSheet.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

QDialog* makeOptimizeSheet(AppModel& model, QWidget* parent) {
    return new OptimizeSheet(model.stores(), model.document(), model.editing(), parent);
}

} // namespace quarn
