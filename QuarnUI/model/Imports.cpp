/*
 * Constructs and destroys Imports where CloudFilesModel and OpenDesignUpdates, held by unique_ptr,
 * are complete types.
 */
#include "QuarnUI/model/Imports.h"

#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/OpenDesignUpdates.h"

namespace quarn {

Imports::Imports(AppModel& model) : model_(model), changes_(model) {}

Imports::~Imports() = default;

} // namespace quarn
