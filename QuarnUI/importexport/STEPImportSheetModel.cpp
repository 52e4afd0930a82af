/*
 * Keeps the choices for one pending STEP import, derives the sheet's texts and permissions from
 * them, and hands the result to Imports to run. Choosing another side extracts the outlines again
 * on a background thread; the reply is queued to the application's thread, where it replaces the
 * analysis and calls changed. A shared flag ties worker, reply and model together, so that a reply
 * nobody waits for is dropped. While a re-read runs, neither an import nor a second re-read can
 * start.
 */
#include "QuarnUI/importexport/STEPImportSheetModel.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"

#include <algorithm>
#include <filesystem>

#include <QCoreApplication>
#include <QThreadPool>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/STEP/STEPVectorImporter.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

namespace {

// Adds a plain "s" for every count but 1, so 0 gives "0 depths". It suits only words with a
// regular plural.
std::string plural(int n, const std::string& word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

} // namespace

STEPImportSheetModel::STEPImportSheetModel(SettingsStore& settings, Imports& imports, const Document& document,
                                           Messages& messages, STEPImport pending)
    : settings_(settings), imports_(imports), document_(document), messages_(messages), pending_(std::move(pending)) {
    // A setting that was never stored counts as not accepted, so the notice shows until the user
    // agrees once.
    noticeAccepted_ = settings_.boolean(noticeKey).value_or(false);
    if (!somethingToImport()) outlines = false;
    countSuggestions();
}

// The reply captures this, and the raised flag is what keeps it from touching a destroyed model.
// The extraction itself isn't interrupted; it runs to its end and its result is thrown away.
STEPImportSheetModel::~STEPImportSheetModel() {
    // Closing the sheet cancels a running re-extraction.
    if (reread_) reread_->store(true);
}

std::string STEPImportSheetModel::fileName() const { return std::filesystem::path(pending_.url).filename().string(); }

bool STEPImportSheetModel::somethingToImport() const {
    return !pending_.analysis.faces.empty() || !pending_.analysis.outline.empty();
}

std::optional<std::string> STEPImportSheetModel::cloudReason() const {
    // A converter set as override stands in for the cloud, so its availability isn't asked. An
    // empty result means available.
    if (imports_.stepConverterOverride) return std::nullopt;
    return imports_.cloudUnavailableReason("Sign in to convert 3D shapes");
}

bool STEPImportSheetModel::cloudAvailable() const { return !cloudReason().has_value(); }

// Counts the loops of the part's outline that no top face already supplies. A flat top often has
// the same outer loop as the whole part, and adding both would count that loop twice.
int STEPImportSheetModel::extraOutlines() const {
    std::vector<const PathCurve*> tops;
    for (const STEPOutlines::Face& face : pending_.analysis.faces)
        if (face.depth < 0.000001) tops.push_back(&face.outer);
    const auto matches = STEPVectorImporter::firstSameLoops(tops, pending_.analysis.outline);
    return static_cast<int>(std::count(matches.begin(), matches.end(), std::nullopt));
}

// Each face gives its outer loop plus one per hole. Two faces, one of them with 2 holes, and one
// extra outline make 1 + 3 + 1 = 5.
int STEPImportSheetModel::outlineCount() const {
    int count = extraOutlines();
    for (const STEPOutlines::Face& face : pending_.analysis.faces) count += 1 + static_cast<int>(face.holes.size());
    return count;
}

// Outlines alone are enough, without cloud or notice. The 3D model alone needs its box ticked, the
// cloud available and the notice accepted.
bool STEPImportSheetModel::canImport() const {
    if (rereading_) return false;
    if (outlines && somethingToImport()) return true;
    return model3D && cloudAvailable() && noticeAccepted_;
}

// Written to the settings as well as the member: the member unlocks this sheet, the setting spares
// the next one the question.
void STEPImportSheetModel::acceptNotice() {
    settings_.setValue(noticeKey, true);
    noticeAccepted_ = true;
}

// With 5 outlines and 2 faces this reads "5 outlines from 2 flat faces"; with 1 and 0, "1 outline
// of the part"; with 0 and 0, "No outlines".
std::string STEPImportSheetModel::outlineTitle(int count, int faces) {
    if (faces > 0) return plural(count, "outline") + " from " + plural(faces, "flat face");
    if (count == 0) return "No outlines";
    return plural(count, "outline") + " of the part";
}

std::string STEPImportSheetModel::outlineCaption() const {
    const auto& a = pending_.analysis;
    // Outlines more than 1,000 m from the origin are left out on import; the
    // user learns it here, before the job is sized.
    const std::string tooLarge =
        a.sizeMM.x > Imports::maxImportCoordinate || a.sizeMM.y > Imports::maxImportCoordinate
            ? " The part is more than 1,000 m across, beyond what a project can hold: outlines past that are left "
              "out, and the job is sized from what is imported."
            : "";
    if (a.faces.empty())
        return (a.outline.empty() ? "No flat faces look this way; try another side or the 3D model."
                                  : "No flat faces look this way; the part's outline is imported for an outside Profile.") +
               tooLarge;
    std::string caption = "At " + plural(pending_.levels(), "depth") +
                          ", as exact vectors. Read on this computer, nothing is sent.";
    if (extraOutlines() >= 1)
        caption += " They include the part's outline as seen (wider than its top face), which the outside Profile "
                   "follows.";
    return caption + tooLarge;
}

std::string STEPImportSheetModel::toolpathsTitle() const {
    // Shows 0 while outlines are off, as there is nothing to cut along. suggested_ itself is kept,
    // so switching them on again needs no new count.
    return "Suggested toolpaths (" + std::to_string(outlines ? suggested_ : 0) + ")";
}

std::string STEPImportSheetModel::modelCaption() const {
    if (const auto reason = cloudReason())
        return *reason + " Or export STL or 3MF from your CAD program and import that as a 3D model.";
    return "The whole shape, converted by Quarn Cloud and placed over the outlines.";
}

std::string STEPImportSheetModel::partSize() const {
    const Units units = document_.project().job.units;
    const Vec3& s = pending_.analysis.sizeMM;
    return units.format(s.x) + " × " + units.format(s.y) + " × " + units.format(s.z) + " " +
           (units == Units::inches ? "in" : "mm");
}

// Names the units the file was drawn in, which can differ from the job's units that partSize()
// uses.
std::string STEPImportSheetModel::solidsCaption() const {
    return plural(pending_.analysis.solids, "solid") + ", drawn in " +
           (pending_.analysis.units == Units::millimeters ? "millimeters" : "inches") +
           ". The thickness is along the side you look at.";
}

std::vector<STEPOutlines::View> STEPImportSheetModel::sideOrder() {
    return DisplayOrder::sorted(std::vector<STEPOutlines::View>(STEPOutlines::allViews.begin(), STEPOutlines::allViews.end()),
                                [](STEPOutlines::View v) { return std::string(STEPOutlines::label(v)); });
}

// Builds the import's vectors just to count their toolpaths. The count depends on the analysis, so
// it must be taken again whenever that is replaced.
void STEPImportSheetModel::countSuggestions() {
    suggested_ = somethingToImport()
                     ? static_cast<int>(STEPVectorImporter::vectors(pending_.analysis, true).toolpaths.size())
                     : 0;
}

void STEPImportSheetModel::reread(STEPOutlines::View view) {
    // Picking the current side, or any side during a re-read, does nothing.
    if (view == pending_.view || rereading_) return;
    rereading_ = true;
    if (reread_) reread_->store(true);
    // Each re-read gets a flag of its own, shared with the worker so that it is still there to be
    // checked after the model has gone.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    reread_ = flag;
    // A shared copy keeps the file alive for the worker even if the sheet closes meanwhile.
    const std::shared_ptr<const STEPFile> file = pending_.file;
    backgroundPool().start([this, flag, file, view] {
        std::optional<STEPOutlines::Result> result;
        std::string failure;
        // An exception must not escape into the thread pool, so its text is carried to the reply
        // and shown there.
        try {
            if (!file) throw Error("The STEP file is no longer at hand.");
            result = STEPOutlines::extract(*file, view);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (flag->load()) return;
        // The model isn't a QObject, so the reply is queued on the application object. It then
        // runs on the thread the sheet lives on, where the members can be changed without a lock.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, flag, view, result = std::move(result), failure]() mutable {
                // A late result of a closed sheet or a replaced side is dropped.
                if (flag->load()) return;
                // Cleared before the outcome is looked at, so the sheet is usable again after a
                // failure too.
                reread_.reset();
                rereading_ = false;
                if (!result) {
                    messages_.setAlert(Messages::AlertMessage{
                        Uuid::random(), "Couldn't read the STEP file", failure, std::nullopt});
                } else {
                    // View and analysis change together and only on success; a failed re-read
                    // leaves the earlier side complete.
                    pending_.view = view;
                    pending_.analysis = std::move(*result);
                    // The outlines choice is set afresh for the new side: on if it has anything to
                    // import, off if not.
                    outlines = somethingToImport();
                    countSuggestions();
                }
                if (changed) changed();
            },
            Qt::QueuedConnection);
    });
}

void STEPImportSheetModel::import() {
    if (!canImport()) return;
    const STEPImport taken = pending_;
    imports_.setStepImport(std::nullopt);
    // The model's conditions are tested again because canImport() is already true with outlines
    // alone. With the 3D box ticked but the notice not accepted, the outlines are imported and
    // nothing goes to the cloud.
    imports_.runSTEPImport(taken, outlines, toolpaths, model3D && cloudAvailable() && noticeAccepted_);
}

void STEPImportSheetModel::cancel() { imports_.setStepImport(std::nullopt); }

} // namespace quarn
