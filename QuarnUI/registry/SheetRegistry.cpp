#include "QuarnUI/registry/SheetRegistry.h"

#include <map>

#include "QuarnUI/account/AccountSheet.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// The account sheet's room stands below this one, so it is here from the
// start; the sheets of the rooms above join as the program starts.
std::map<ViewRequests::Sheet, SheetRegistry::Factory>& sheetFactories() {
    static std::map<ViewRequests::Sheet, SheetRegistry::Factory> f{
        {ViewRequests::Sheet::account, [](AppModel& model, QWidget* parent) -> QDialog* {
             auto* sheet =
                 new AccountSheet(model.cloud().account(), model.clock(), &model.stores().toolSync(), parent);
             CloudFilesModel* files = &model.imports().cloudFiles();
             sheet->cloudFilesWaiting = [files] { return int(files->waiting()); };
             return sheet;
         }}};
    return f;
}

} // namespace

void SheetRegistry::registerSheet(ViewRequests::Sheet sheet, Factory factory) {
    sheetFactories()[sheet] = std::move(factory);
}

bool SheetRegistry::hasSheet(ViewRequests::Sheet sheet) {
    return sheetFactories().contains(sheet);
}

const SheetRegistry::Factory* SheetRegistry::factory(ViewRequests::Sheet sheet) {
    const auto f = sheetFactories().find(sheet);
    return f == sheetFactories().end() ? nullptr : &f->second;
}

} // namespace quarn
