/*
 * Saves a project's calculated cuts as a STEP file through a cloud exporter, one export at a time.
 * startSTEPExport builds the cut list, stores a run in stepExportTask_ and gives the exporter two
 * callbacks that post their work to the main thread. Posted work first checks that its run is
 * still current and not stopped; the answer is then sniffed and written to the given path or saved
 * through a panel. stopSTEPExport clears the run and the busy text at once, without waiting for
 * the exporter.
 */
#include <atomic>

#include <QCoreApplication>
#include <QPointer>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/STEP/STEPFile.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {

constexpr const char* stepExportFailTitle = "Couldn't save as STEP";
constexpr const char* stepExportOtherFormats = "Or export 3MF or OBJ instead.";

// The export started here: Stop marks it before the exporter notices, so a late
// answer or progress text is dropped.
class STEPExportRun : public ConversionTask {
public:
    std::atomic<bool> stopped{false};
    std::shared_ptr<ConversionTask> inner;
    // The flag goes up before inner is cancelled, so an answer that the cancel itself sets off is
    // already dropped. inner is null until exportSTEP has returned; startSTEPExport passes on a
    // stop that comes before then.
    void cancel() override {
        stopped = true;
        if (inner) inner->cancel();
    }
};

// Queued even when called on the main thread: the work runs in a later turn, so an exporter that
// answers inside exportSTEP can't get its answer handled before run->inner is set.
template <typename F> void onMainThread(F&& f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f), Qt::QueuedConnection);
}

} // namespace

std::string AppModel::stepSummary(const ConversionReport& report, const CutList& list) {
    // An includedCuts below 1 counts as not reported, and the list's own number is used. With 1
    // solid, 6 faces and 2 cuts the text starts "1 solid, 6 faces, 2 cuts".
    const std::int64_t cuts =
        report.includedCuts >= 1 ? report.includedCuts : static_cast<std::int64_t>(list.cuts.size());
    std::string text = std::to_string(report.solids) + " solid" + (report.solids == 1 ? "" : "s") + ", " +
                       std::to_string(report.faces) + " faces, " + std::to_string(cuts) + " cut" +
                       (cuts == 1 ? "" : "s") +
                       ", in millimeters. Opens in Fusion 360, SolidWorks, Onshape and FreeCAD.";
    if (!report.warnings.empty()) {
        // Together with the break before each warning, this leaves one blank line after the
        // summary.
        text += "\n";
        for (const std::string& warning : report.warnings) text += "\n" + warning;
    }
    return text;
}

void AppModel::startSTEPExport(std::optional<CutList::Parts> parts, std::optional<std::string> to,
                               std::function<void(bool)> done) {
    auto finish = [done](bool ok) {
        if (done) done(ok);
    };
    if (stepExportTask_) return;
    const std::shared_ptr<STEPDesignExporter> exporter = stepExporter();
    if (!exporter) {
        const std::string reason = cloudUnavailableReason("Sign in to save as STEP").value_or("Quarn Cloud isn't available.");
        messages().setAlert(Messages::AlertMessage{Uuid::random(), stepExportFailTitle,
                                                   reason + " " + stepExportOtherFormats, std::nullopt});
        return finish(false);
    }
    // Shared, because the answer arrives after this function has returned and still needs the list
    // for its summary.
    auto list = std::make_shared<const CutList>(CutList::build(document().project(), generation().results(), true, parts));
    if (list->cuts.empty()) {
        messages().setAlert(Messages::AlertMessage{
            Uuid::random(), "Nothing to save as STEP",
            "No enabled, calculated Profile, Pocket, Drill or Area Clearance toolpath to build the "
            "part from. " +
                std::string(stepExportOtherFormats),
            std::nullopt});
        return finish(false);
    }
    auto run = std::make_shared<STEPExportRun>();
    // Stored before the exporter starts, since live() compares against it.
    stepExportTask_ = run;
    setStepExportBusy(std::string("Sending the design to Quarn Cloud…"));
    QPointer<AppModel> self(this);
    // The model is tested first, as the last part reads it. Comparing the task with this run tells
    // a newer export's state from that of an older one.
    auto live = [self, run] { return self && !run->stopped && self->stepExportTask_ == run; };
    ConversionProgress progress = [live, self](const std::string& text) {
        onMainThread([live, self, text] {
            if (live() && self->stepExportBusy_) self->setStepExportBusy(text);
        });
    };
    ConversionDone answered = [live, self, run, list, to, finish](std::optional<ConvertedFile> file,
                                                                 std::exception_ptr error) {
        onMainThread([live, self, run, list, to, finish, file = std::move(file), error] {
            // A stop has already cleared the task and the busy text, and a newer run may own them
            // by now, so only the caller is told.
            if (!live()) return finish(false);
            self->stepExportTask_.reset();
            self->setStepExportBusy(std::nullopt);
            // Stays empty when there was no error or its text is empty; the check for a usable
            // file then decides.
            std::string failure;
            if (error) {
                try {
                    // Rethrowing is how the error's type is found. A cancel ends without an alert
                    // and without noting the end of a conversion.
                    std::rethrow_exception(error);
                } catch (const CancelledError&) {
                    return finish(false);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }
            self->lastCloudConversionEnd_ = self->now();
            // A service answer that is no exchange file must never be saved as one.
            if (failure.empty() && !(file && STEPFile::sniff(file->bytes))) {
                self->messages().setAlert(Messages::AlertMessage{
                    Uuid::random(), stepExportFailTitle, "Quarn Cloud didn't return a STEP file. Try again.",
                    std::nullopt});
                return finish(false);
            }
            if (!failure.empty()) {
                self->messages().setAlert(Messages::AlertMessage{Uuid::random(), stepExportFailTitle,
                                                                 failure + "\n\n" + stepExportOtherFormats,
                                                                 std::nullopt});
                return finish(false);
            }
            const std::vector<std::uint8_t> bytes(file->bytes.begin(), file->bytes.end());
            // With a path given, success shows no alert and is reported through done alone.
            if (to) {
                try {
                    writeModelFile(bytes, *to);
                } catch (const std::exception& e) {
                    self->messages().setAlert(
                        Messages::AlertMessage{Uuid::random(), stepExportFailTitle, e.what(), std::nullopt});
                    return finish(false);
                }
                return finish(true);
            }
            const std::string summary = stepSummary(file->report, *list);
            // When the panel returns no name there is no alert, and the caller is told true either
            // way.
            if (const auto saved = self->saveSTEPWithPanel(bytes))
                self->messages().setAlert(Messages::AlertMessage{
                    Uuid::random(), "STEP file saved", "Saved " + *saved + ". " + summary, std::nullopt});
            finish(true);
        });
    };
    run->inner = exporter->exportSTEP(list->json(), std::move(progress), std::move(answered));
    // A stop during exportSTEP found inner still null, so the cancel is passed on here.
    if (run->stopped && run->inner) run->inner->cancel();
}

void AppModel::stopSTEPExport() {
    // Marking the run before letting go of it matters: its callbacks hold it too, and a new export
    // may start right away.
    if (stepExportTask_) stepExportTask_->cancel();
    stepExportTask_.reset();
    setStepExportBusy(std::nullopt);
}

} // namespace quarn
