#include "QuarnUI/registry/SheetRegistry.h"

#include <map>

#include "QuarnUI/account/AccountSheet.h"
#include "QuarnUI/model/CloudFilesModel.h"

namespace quarn {

namespace {

// The account sheet's room stands below this one, so it is here from the
// start; the sheets of the rooms above join as the program starts.
std::map<AppModel::Sheet, SheetRegistry::Factory>& sheetFactories() {
    static std::map<AppModel::Sheet, SheetRegistry::Factory> f{
        {AppModel::Sheet::account, [](AppModel& model, QWidget* parent) -> QDialog* {
             auto* sheet = new AccountSheet(model.account(), model.clock(), &model.toolSync(), parent);
             CloudFilesModel* files = &model.cloudFiles();
             sheet->cloudFilesWaiting = [files] { return int(files->waiting()); };
             return sheet;
         }}};
    return f;
}

} // namespace

void SheetRegistry::registerSheet(AppModel::Sheet sheet, Factory factory) { sheetFactories()[sheet] = std::move(factory); }

bool SheetRegistry::hasSheet(AppModel::Sheet sheet) { return sheetFactories().contains(sheet); }

const SheetRegistry::Factory* SheetRegistry::factory(AppModel::Sheet sheet) {
    const auto f = sheetFactories().find(sheet);
    return f == sheetFactories().end() ? nullptr : &f->second;
}

} // namespace quarn
