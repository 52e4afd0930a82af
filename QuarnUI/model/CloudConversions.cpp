// Results of cloud conversions that a tapped notification names, and the
// STEP files they and the STEP export save.
#include <filesystem>

#include <QPointer>
#include <QStandardPaths>
#include <QUuid>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {

// Saves STEP bytes through a file panel and opens the cloud conversion that a tapped notification
// names. openConversion fetches the result by its id and goes by its kind: "design-to-step" is
// saved through saveConvertedSTEP, anything else is written to a temporary STL file and handed to
// loadModelImport. A failed fetch or write becomes an alert. The two busy texts mark flows already
// running, and openConversion does nothing while either is set.
constexpr const char* stepSaveAlertTitle = "Couldn't save as STEP";

} // namespace

// A text marks the flow as running and nullopt ends it; the sheets are told of both.
void Imports::setStepBusy(std::optional<std::string> text) {
    stepBusy_ = std::move(text);
    notify(ModelChanges::Topic::Sheets);
}

void Imports::setStepExportBusy(std::optional<std::string> text) {
    stepExportBusy_ = std::move(text);
    notify(ModelChanges::Topic::Sheets);
}

// Both hooks are tested before they are called, since calling an empty std::function throws. A
// missing export flow gives the same alert as being signed out.
bool Imports::exportSTEP(const std::optional<std::string>& to) {
    if (stepFlows_.exportSTEP && cloudConversions_.signedIn && cloudConversions_.signedIn())
        return stepFlows_.exportSTEP(to);
    model_.messages().setAlert(Messages::AlertMessage{
        Uuid::random(), stepSaveAlertTitle,
        "Sign in to save as STEP (Account in the toolbar). Or export 3MF or OBJ instead.", std::nullopt});
    return false;
}

// Returns the file's name without its folder. A nullopt means cancelled, replacement declined or
// write failed, and of these only the failed write raises an alert here.
std::optional<std::string> Imports::saveSTEPWithPanel(const std::vector<std::uint8_t>& bytes) {
    std::string name = model_.document().project().job.name.empty() ? "part" : model_.document().project().job.name;
    // Path separators and colons cannot stay in a suggested file name: "Sign 1/2" becomes "Sign
    // 1-2".
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':') c = '-';
    DialogService::FilePanel panel;
    panel.title = "Save as STEP";
    panel.extensions = {"step"};
    panel.suggestedName = name + ".step";
    const std::optional<std::string> chosen = model_.dialogs().saveFile(panel);
    if (!chosen) return std::nullopt;
    std::filesystem::path file(*chosen);
    // This can change the path the user picked, for example "part.stl" to "part.step", so
    // confirmReplacing gets both the final path and the chosen one.
    file.replace_extension(".step");
    if (!confirmReplacing(file.string(), *chosen)) return std::nullopt;
    try {
        writeModelFile(bytes, file.string());
    } catch (const std::exception& e) {
        model_.messages().setAlert(
            Messages::AlertMessage{Uuid::random(), stepSaveAlertTitle, e.what(), std::nullopt});
        return std::nullopt;
    }
    return file.filename().string();
}

void Imports::saveConvertedSTEP(const std::vector<std::uint8_t>& bytes) {
    // No alert for nullopt: a cancel needs none, and a failed write has already shown its own.
    if (const auto saved = saveSTEPWithPanel(bytes))
        model_.messages().setAlert(
            Messages::AlertMessage{Uuid::random(), "STEP file saved", "Saved " + *saved + ".", std::nullopt});
}

void Imports::openConversion(const std::optional<std::string>& id, bool failed) {
    // A conversion running here, or one that ended lately, was handled by the flow that waited for it.
    if (stepBusy_ || stepExportBusy_) return;
    // A tap within conversionQuietSeconds of the last end is dropped; with no end recorded yet
    // this check does not apply.
    if (lastCloudConversionEnd_ && model_.clock().wallClock() - *lastCloudConversionEnd_ < conversionQuietSeconds) return;
    if (!id || !cloudConversions_.signedIn || !cloudConversions_.signedIn() || !cloudConversions_.fetch) return;
    // The fetch and the import answer later, when the model may be gone. The QPointer turns null
    // then, and the callbacks test it before use.
    QPointer<AppModel> self(&model_);
    // `failed` only picks the alert's title; the fetch is tried either way.
    auto fail = [self, failed](const std::string& error) {
        if (!self) return;
        self->messages().setAlert(Messages::AlertMessage{
            Uuid::random(), failed ? "The 3D conversion didn't finish" : "Couldn't open the converted model",
            error + "\n\nOr export STL or 3MF from your CAD program and import that as a 3D model.",
            std::nullopt});
    };
    cloudConversions_.fetch(*id, [self, fail](std::optional<FetchedConversion> result, const std::string& error) {
        if (!self) return;
        if (!result) {
            fail(error);
            return;
        }
        if (result->kind == "design-to-step") {
            self->imports().saveConvertedSTEP(result->bytes);
            return;
        }
        // A private folder, gone again once the import holds the bytes.
        const std::filesystem::path folder =
            std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString()) /
            ("push-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
        // The fixed name cannot clash, because the folder around it carries a fresh UUID.
        const std::filesystem::path file = folder / "Converted model.stl";
        try {
            std::filesystem::create_directories(folder);
            // Access is narrowed to the owner before the bytes are written, so they are not
            // readable by others in between.
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
            fileio::writeFileAtomically(
                file, std::string_view(reinterpret_cast<const char*>(result->bytes.data()), result->bytes.size()));
        } catch (const std::exception& e) {
            // The overload with an error code does not throw, so a failed cleanup cannot hide the
            // error being reported.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            fail(e.what());
            return;
        }
        // The folder is removed even when the model has gone, which is why the path is captured by
        // value and the cleanup comes before the test of `self`.
        self->imports().loadModelImport(file.string(), std::nullopt, true, [self, folder](std::optional<ModelImport> pending) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            if (self && pending) self->imports().setModelImport(std::move(pending));
        });
    });
}

} // namespace quarn
