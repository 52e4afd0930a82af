/*
 * Backs the Save G-code sheet: it keeps the export settings, lists the files a save would write,
 * words the notes around them and decides when Save may run. Plans, line counts and file sizes are
 * made from a snapshot on a small thread pool and come back to the main thread, where a run number
 * and a key decide whether they still apply. `measure` starts this work, and calls `plan` first. A
 * save pressed too early sets `saveWhenReady_`; `modelChanged` or the end of a planning run then
 * carries it out. The writing itself is left to `Exports`.
 */
#include "QuarnUI/model/ExportSheetModel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include <QCoreApplication>
#include <QLocale>
#include <QThreadPool>

#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/ExportSettings.h"
#include "QuarnCore/Export/ExportSnapshot.h"
#include "QuarnCore/Export/LaserModulePlan.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Machine/JobPostProcessors.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Tiling/Tiling.h"
#include "QuarnCore/Project/ToolChange.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ExportState.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Fields.h"

namespace quarn {

namespace {

// Stale, failed or running toolpaths each block a save, and so does having none ready.
bool readyForSave(const ToolpathReadiness& r) {
    return r.computing.empty() && r.stale.empty() && r.failed.empty() && !r.ready.empty();
}

// Counting and measuring run on the global pool, away from drawing.
QThreadPool& measuringPool() {
    // Created on first use and not deleted, so there is no pool destructor to wait for unfinished
    // measurements when the program exits. Two threads let a planning run and a measurement
    // overlap.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

} // namespace

// Everything the listed files depend on. Plans count as current while this equals a freshly built
// key, so an input that changes the files has to be part of it.
struct ExportSheetModel::PlanKey {
    ExportPlanInputs inputs;
    std::vector<PostProcessor> posts;
    bool operator==(const PlanKey&) const = default;
};

ExportSheetModel::ExportSheetModel(Facets model, QObject* parent) : QObject(parent), model_(model) {
    connect(&model_.changes, &ModelChanges::changed, this, &ExportSheetModel::modelChanged);
}

// Defined here because `plannedFor_` owns a `PlanKey`, whose full definition is known only in this
// file.
ExportSheetModel::~ExportSheetModel() = default;

// Settings ---------------------------------------------------------------------------

bool ExportSheetModel::spindleOn() const { return ExportSettings::spindleOn(model_.settings); }
void ExportSheetModel::setSpindleOn(bool on) {
    model_.settings.setValue(ExportSettings::spindleOnKey, on);
    Q_EMIT changed();
}
double ExportSheetModel::spindleDelay() const { return ExportSettings::spindleDelay(model_.settings); }
void ExportSheetModel::setSpindleDelay(double seconds) {
    // `std::clamp` would let NaN through, so values that are not finite are refused first. Finite
    // ones are held to the range: 75 becomes 60 and -3 becomes 0.
    if (!std::isfinite(seconds)) return;
    model_.settings.setValue(ExportSettings::spindleDelayKey, std::clamp(seconds, 0.0, 60.0));
    Q_EMIT changed();
}
bool ExportSheetModel::arcs() const { return ExportSettings::writesArcs(model_.settings); }
void ExportSheetModel::setArcs(bool on) {
    model_.settings.setValue(ExportSettings::arcsKey, on);
    Q_EMIT changed();
}
bool ExportSheetModel::oneFile(const PostProcessor& post) const {
    return ExportSettings::oneFileBitChanges(model_.settings, post);
}
void ExportSheetModel::setOneFile(const PostProcessor& post, bool on) {
    // The choice is stored per post ID, and only for posts that can write bit changes into one
    // file.
    if (!post.writesBitChanges()) return;
    model_.settings.setValue(ExportSettings::oneFilePrefix + post.id, on);
    Q_EMIT changed();
}

void ExportSheetModel::setOtherFormatID(std::optional<std::string> id) {
    // Choosing the same format again must not cancel a waiting save. A real change does, since
    // that save was asked for with the other format.
    if (id == otherFormatID_) return;
    otherFormatID_ = std::move(id);
    saveWhenReady_ = false;
    Q_EMIT changed();
}

// Derived values ---------------------------------------------------------------------

std::optional<PostProcessor> ExportSheetModel::otherFormat() const {
    // No value means the job's own posts are used. That is also the outcome for an ID that is no
    // longer known, because neither search below finds it.
    if (!otherFormatID_) return std::nullopt;
    const std::string& id = *otherFormatID_;
    const std::string prefix = laserPostPrefix;
    // Tests whether the ID starts with the prefix; what follows it is the laser profile's ID.
    if (id.rfind(prefix, 0) == 0) {
        const auto profile = LaserProfile::profile(id.substr(prefix.size()));
        if (!profile) return std::nullopt;
        const auto laser = model_.exports.jobLaserChoice().machine;
        // Without a laser chosen for the job the post is built for a generic one, so the format
        // can still be picked.
        return profile->post(laser ? *laser : LaserMachine::generic()).withArcs(arcs());
    }
    for (const PostProcessor& p : PostProcessorRegistry::shared().all())
        if (p.id == id) return p.withSpindleCodes(spindleOn(), spindleDelay()).withArcs(arcs());
    return std::nullopt;
}

// A chosen other format replaces the job's posts altogether, so the list then has one entry and
// one machine.
std::vector<PostProcessor> ExportSheetModel::posts() const {
    if (auto other = otherFormat()) return {*other};
    return model_.exports.jobSavePosts();
}

std::optional<MachineKind> ExportSheetModel::saveKind() const {
    if (auto other = otherFormat()) return other->machine();
    return model_.exports.jobSaveKind();
}

std::optional<PostProcessor> ExportSheetModel::routerPost() const {
    for (const PostProcessor& p : posts())
        if (p.machine() == MachineKind::router) return p;
    return std::nullopt;
}

std::optional<PostProcessor> ExportSheetModel::laserPost() const {
    for (const PostProcessor& p : posts())
        if (p.machine() == MachineKind::laser) return p;
    return std::nullopt;
}

// False when there is no post at all, not only when a router post exists.
bool ExportSheetModel::laserOnly() const { return !routerPost() && laserPost(); }

ToolpathReadiness ExportSheetModel::readiness() const { return model_.toolpaths.toolpathReadiness(saveKind()); }

// Another format is written whether or not the job has its machine, so nothing is reported missing
// then.
std::vector<std::string> ExportSheetModel::missingMessages() const {
    if (otherFormat()) return {};
    return model_.exports.jobMissingMachineMessages();
}

// Another format serves one machine, so output toolpaths for the other machine are left out of the
// save. With a router format chosen, these are the names of the laser toolpaths.
std::vector<std::string> ExportSheetModel::skippedNames() const {
    const auto other = otherFormat();
    if (!other) return {};
    const ExportContext c = model_.exports.exportContext();
    std::vector<std::string> out;
    for (const ToolpathSpec& s : *model_.document.project().toolpaths)
        if (c.isOutput(s) && c.machine(s) != other->machine()) out.push_back(s.name);
    return out;
}

std::int64_t ExportSheetModel::tileCount() const {
    const JobSetup& job = model_.document.project().job;
    return Tiling::count(job, job.tiling);
}

// Hides the plans whenever a toolpath is not up to date, even if older ones are still held. The
// returned reference can end when a new planning run replaces `plans_`, so it is not to be kept.
const std::vector<GcodeFiles::SavePlan>& ExportSheetModel::plans() const {
    static const std::vector<GcodeFiles::SavePlan> none;
    const ToolpathReadiness r = readiness();
    if (!plans_ || !r.computing.empty() || !r.stale.empty() || !r.failed.empty()) return none;
    return *plans_;
}

std::vector<ExportSheetModel::FileRow> ExportSheetModel::rows(const std::vector<GcodeFiles::SavePlan>& plans) const {
    std::size_t count = 0;
    for (const auto& p : plans) count += p.plan.size();
    const bool tiled = tileCount() >= 2;
    const bool onlyLaser = laserOnly();
    std::vector<FileRow> out;
    // Two levels are needed: the outer one is empty before the first row, the inner one is empty
    // for a file without a tile.
    std::optional<std::optional<std::int64_t>> lastTile;
    std::optional<MachineKind> lastMachine;
    for (const auto& p : plans) {
        const MachineKind machine = p.post.machine();
        for (const ExportFile& f : p.plan) {
            FileRow row;
            row.title = f.title;
            if (plans.size() > 1 && machine == MachineKind::laser)
                row.title = row.title.empty() ? "Laser" : "Laser \u00B7 " + row.title;
            // Numbers run on across plans, since `out` already holds the rows before. A laser file
            // titled "Tile 1" that comes third in a job with two plans reads "File 3: Laser · Tile
            // 1".
            if (count >= 2) row.title = "File " + std::to_string(out.size() + 1) + ": " + row.title;
            else if (onlyLaser) row.title = "One file";
            for (const PostToolpath& item : f.items)
                row.detail += (row.detail.empty() ? "" : ", ") + item.spec.name;
            // True for the first file of a tile and again when the machine changes, so the tile's
            // note appears once per group and not on each of its files.
            const bool heads = !lastTile || *lastTile != f.tile || lastMachine != machine;
            if (tiled && !f.notes.empty() && heads) {
                // The note about switching to the laser is passed over if there is another, and
                // used when it is the only one.
                auto note = std::find_if(f.notes.begin(), f.notes.end(),
                                         [](const std::string& n) { return n != RunSheetStep::switchToLaser; });
                row.tileNote = note == f.notes.end() ? f.notes.front() : *note;
            }
            lastTile = f.tile;
            lastMachine = machine;
            out.push_back(std::move(row));
        }
    }
    return out;
}

// The machines box -------------------------------------------------------------------

std::string ExportSheetModel::routerLine() const {
    const auto choice = model_.exports.jobRouterChoice();
    if (choice.none) return "None";
    // Without a chosen machine the files are still written with the legacy post, so its name is
    // shown.
    if (!choice.machine)
        return JobOutputMachines::legacyRouterPost(model_.exports.exportContext(), model_.document.project().job.units).name;
    return choice.machine->name;
}

std::string ExportSheetModel::laserLine() const {
    const auto choice = model_.exports.jobLaserChoice();
    if (choice.none) return "None";
    // Checked before the missing machine, because a laser module on the CNC does not need one of
    // its own.
    if (choice.cncModule) {
        const auto router = model_.exports.jobRouterChoice().machine;
        return (router ? router->name : std::string("CNC")) + "'s laser module";
    }
    if (!choice.machine) return "None set";
    return choice.machine->name;
}

std::optional<std::string> ExportSheetModel::laserPostLine() const {
    const auto choice = model_.exports.jobLaserChoice();
    if (choice.none || choice.cncModule || !choice.machine) return std::nullopt;
    const auto& id = model_.document.project().job.laserPostID;
    // An ID that matches no profile falls through to the default profile for the chosen laser.
    if (id)
        if (const auto profile = LaserProfile::profile(*id)) return profile->name;
    return JobMachines::defaultLaserProfile(*choice.machine).name;
}

// Speaks up only when the router post in use differs from the chosen router's own and the job did
// not pick it: the post is no profile, no `routerPostID` is set, and the IDs differ.
std::optional<std::string> ExportSheetModel::legacyFormatNote() const {
    const ExportContext c = model_.exports.exportContext();
    if (JobOutputMachines::jobRouterPostIsProfile(c)) return std::nullopt;
    if (model_.document.project().job.routerPostID) return std::nullopt;
    const auto post = model_.exports.jobRouterPost();
    const auto router = model_.exports.jobRouterChoice().machine;
    if (!post || !router) return std::nullopt;
    if (router->post(model_.document.project().job.units).id == post->id) return std::nullopt;
    return "Router files are written as " + post->name +
           ", the format Save G-code used last. Choose the CNC in Job Setup to write the " + router->name + "'s own.";
}

std::vector<std::string> ExportSheetModel::machineNotes() const {
    if (otherFormat()) return {};
    return JobOutputMachines::jobMachineNotes(model_.exports.exportContext());
}

// Bits and the park position --------------------------------------------------------

std::int64_t ExportSheetModel::routerBitCount() const {
    // Counts distinct bits across the output groups. Groups using bits A, B, A give 2; a single
    // bit gives 0, so callers can test for "several bits" with one number.
    const auto post = routerPost();
    if (!post) return 0;
    std::set<Uuid> ids;
    for (const CutGroup& g : CutGroups::outputGroups(model_.exports.exportContext(), *post)) ids.insert(g.tool.id);
    return ids.size() >= 2 ? static_cast<std::int64_t>(ids.size()) : 0;
}

std::optional<std::string> ExportSheetModel::bitsText() const {
    const std::int64_t n = routerBitCount();
    if (n < 2) return std::nullopt;
    // Can be used without a check below: a count of 2 or more is possible only when there is a
    // router post.
    const auto post = routerPost();
    const std::string count = std::to_string(n);
    if (!post->writesBitChanges())
        return "These toolpaths use " + count +
               " different bits, so one file per bit is saved: run them in order and re-zero Z after each bit change.";
    if (oneFile(*post))
        return "These toolpaths use " + count +
               " bits, all in one file: the controller stops at each bit change for you to fit the next bit and set "
               "its Z zero.";
    return "These toolpaths use " + count + " bits, one file each: run them in order and re-zero Z after each bit change.";
}

// Gives the number of bits only when they all go into one file through a custom post based on
// LinuxCNC; other cases have no value.
std::optional<std::int64_t> ExportSheetModel::linuxcncToolTableCount() const {
    const std::int64_t n = routerBitCount();
    if (n < 2) return std::nullopt;
    const auto post = routerPost();
    if (!post->writesBitChanges() || !oneFile(*post)) return std::nullopt;
    if (!post->custom || post->custom->basedOn != CustomPost::Origin::linuxcnc) return std::nullopt;
    return n;
}

// Bit changes are what the note is about, so with fewer than two router bits it is not made.
std::optional<std::string> ExportSheetModel::clearedFloorNote(const std::vector<GcodeFiles::SavePlan>& plans) const {
    if (routerBitCount() < 2) return std::nullopt;
    std::vector<ExportFile> routerFiles;
    for (const auto& p : plans)
        if (p.post.machine() == MachineKind::router) routerFiles.insert(routerFiles.end(), p.plan.begin(), p.plan.end());
    return ExportNotes::clearedFloorNote(routerFiles, model_.document.project().job);
}

namespace {

// Maps a field to its member, so reading, clearing and writing the three coordinates share one
// path. The last return serves values outside the enum.
std::optional<double> ToolChangeSettings::* parkMember(ExportSheetModel::ParkField f) {
    switch (f) {
    case ExportSheetModel::ParkField::x: return &ToolChangeSettings::x;
    case ExportSheetModel::ParkField::y: return &ToolChangeSettings::y;
    case ExportSheetModel::ParkField::z: return &ToolChangeSettings::z;
    }
    return &ToolChangeSettings::x;
}

} // namespace

// Works in millimetres. A board 600 wide gives x = 300, y is 0 at the front edge, and z depends on
// the travel found for the router post, or on 0 when there is none.
double ExportSheetModel::parkAutomatic(ParkField field) const {
    const JobSetup& job = model_.document.project().job;
    switch (field) {
    case ParkField::x: return job.width * 0.5;
    case ParkField::y: return 0;
    case ParkField::z: {
        const auto post = routerPost();
        const double travel = post ? ExportPlan::toolChangeTravelZ(model_.exports.exportContext(), *post) : 0;
        return ToolChangeSettings::automaticHeight(job, travel);
    }
    }
    return 0;
}

// Positions are stored in millimetres and converted only for display: 50.8 is shown as 2 in an
// inch job.
double ExportSheetModel::parkShown(ParkField field) const {
    const auto& value = model_.exports.toolChangeSettings().*parkMember(field);
    const double mm = value ? *value : parkAutomatic(field);
    return model_.document.project().job.units == Units::inches ? mm / 25.4 : mm;
}

bool ExportSheetModel::parkIsAuto(ParkField field) const {
    return !(model_.exports.toolChangeSettings().*parkMember(field)).has_value();
}

void ExportSheetModel::setParkAuto(ParkField field, bool on) {
    ToolChangeSettings s = model_.exports.toolChangeSettings();
    // Turning Auto off stores the current automatic value, so the field starts from the number
    // that was just in effect instead of jumping.
    s.*parkMember(field) = on ? std::nullopt : std::optional<double>(parkAutomatic(field));
    model_.exports.setToolChangeSettings(s);
    Q_EMIT changed();
}

void ExportSheetModel::setParkTyped(ParkField field, double typed) {
    if (!std::isfinite(typed)) return;
    // Converted first, because the minimum height is in millimetres too. Typing 2 in an inch job
    // stores 50.8, and a z below the minimum is raised to it.
    double mm = model_.document.project().job.units == Units::inches ? typed * 25.4 : typed;
    if (field == ParkField::z) mm = std::max(mm, ToolChangeSettings::minimumHeight);
    ToolChangeSettings s = model_.exports.toolChangeSettings();
    s.*parkMember(field) = mm;
    model_.exports.setToolChangeSettings(s);
    Q_EMIT changed();
}

std::string ExportSheetModel::parkExplanation() const {
    const JobSetup& job = model_.document.project().job;
    const auto post = routerPost();
    const double travel = post ? ExportPlan::toolChangeTravelZ(model_.exports.exportContext(), *post) : 0;
    const std::string unit = job.units == Units::inches ? "in" : "mm";
    std::string machine = "a typical GRBL machine";
    // Names where the travel comes from: the job's router if there is one, then the preset for
    // that dialect, and otherwise the general wording.
    if (const auto router = model_.exports.jobRouterChoice().machine) machine = "the " + router->name;
    else if (post && post->dialect == PostProcessor::Dialect::nextWave) machine = "the Shark preset";
    return "Auto parks centered across the material, at its front edge, halfway between the material top and the top "
           "of the Z travel (" +
           job.units.format(travel) + " " + unit + ", from " + machine +
           "). The file can't see the machine's limits, so check the height on your machine once. The height stays at "
           "least " +
           job.units.format(ToolChangeSettings::minimumHeight) + " " + unit + " above the material.";
}

// The action area --------------------------------------------------------------------

MachineKind ExportSheetModel::askKind() const {
    // Picks the machine whose fields are asked about. A chosen format or a job with one post
    // settles it; otherwise the machine that has something to ask wins, router first.
    if (auto other = otherFormat()) return other->machine();
    if (auto kind = model_.exports.jobSaveKind()) return *kind;
    // The empty callback makes this a mere test of whether there is a request; `pressSave` makes
    // the one that is used.
    if (model_.fields.fieldAskRequest(MachineKind::router, [] {})) return MachineKind::router;
    if (model_.fields.fieldAskRequest(MachineKind::laser, [] {})) return MachineKind::laser;
    return MachineKind::router;
}

// True for a save held back in this sheet, and also for a pending field run for the same machine.
bool ExportSheetModel::waiting() const {
    const auto& pending = model_.fields.pendingFieldRun();
    return saveWhenReady_ || (pending && pending->machine == askKind());
}

std::string ExportSheetModel::saveTitle() const { return waiting() ? waitingTitle : saveTitleText; }

bool ExportSheetModel::saving() const { return model_.exports.gcodeSaving(); }

// True from the moment the toolpaths are ready until a planning run has reported back. That
// includes the time before the first run, when `plannedFor_` is still empty.
bool ExportSheetModel::makingPlans() const {
    return readyForSave(readiness()) && (!plannedFor_ || runs_->plan != planDone_);
}

// A finished run is not enough: its key must also match the inputs as they are now, since a
// setting may have changed since.
bool ExportSheetModel::plansCurrent() const {
    return !makingPlans() && plannedFor_ && *plannedFor_ == PlanKey{model_.exports.planInputs(), posts()};
}

// Moves the ready toolpaths to computing for display only; decisions about saving use `readiness`.
ToolpathReadiness ExportSheetModel::shownReadiness() const {
    ToolpathReadiness r = readiness();
    bool anyFile = false;
    for (const auto& p : plans()) anyFile = anyFile || !p.plan.empty();
    // Calculated, but their files are still being made: that is said, not that none are ready.
    if (!anyFile && makingPlans()) {
        r.computing.insert(r.computing.end(), r.ready.begin(), r.ready.end());
        r.ready.clear();
    }
    return r;
}

std::string ExportSheetModel::savingText() const {
    if (model_.exports.gcodeSaveStopping()) return stoppingTitle;
    const Exports::SaveProgress progress = model_.exports.gcodeSaveProgress();
    // The total is zero while the plans are still being made, and "0 of 0" would say nothing.
    if (progress.files == 0) return savingTitle;
    return std::string(savingTitle) + " " + std::to_string(progress.written) + " of " + std::to_string(progress.files);
}

// Offers Save in two situations: the toolpaths are ready and their files exist or are on the way,
// or they are still computing or stale and the press will wait for them. A failed toolpath rules
// out both.
bool ExportSheetModel::saveEnabled() const {
    if (waiting() || saving()) return false;
    const ToolpathReadiness r = readiness();
    if (readyForSave(r)) {
        // Files still being made: the save waits for them.
        if (makingPlans()) return true;
        for (const auto& p : plans())
            if (!p.plan.empty()) return true;
        return false;
    }
    return !posts().empty() && r.failed.empty() && (!r.computing.empty() || !r.stale.empty());
}

// When fields need values, the request is kept for the sheet and the save goes on from its
// callback. The guarded pointer covers a sheet that is gone before the answer comes.
void ExportSheetModel::pressSave() {
    QPointer<ExportSheetModel> self(this);
    auto request = model_.fields.fieldAskRequest(askKind(), [self] {
        if (self) self->continueSave();
    });
    if (request) {
        fieldAsk_ = std::move(request);
        Q_EMIT changed();
        return;
    }
    continueSave();
}

void ExportSheetModel::continueSave() {
    if (readyForSave(readiness()) && plansCurrent()) {
        save();
        return;
    }
    // Nothing is started here. The wait is ended by `modelChanged` once the toolpaths are ready,
    // or by `plan` when the files arrive.
    saveWhenReady_ = true;
    Q_EMIT changed();
}

void ExportSheetModel::save() {
    // The save asks where from the files the sheet lists, so it waits for them.
    if (!plansCurrent()) {
        // Set before planning, so the run that delivers the files finds the save waiting. The key
        // can have gone out of date since the caller last looked.
        saveWhenReady_ = true;
        plan();
        Q_EMIT changed();
        return;
    }
    if (auto other = otherFormat()) model_.exports.exportGcode(*other, plans());
    else model_.exports.exportJob(plans());
}

// A sheet that is closed must not open a save panel later, so both kinds of waiting are dropped.
void ExportSheetModel::disappeared() {
    saveWhenReady_ = false;
    model_.fields.clearPendingFieldRun(askKind());
}

void ExportSheetModel::modelChanged(ModelChanges::Change change) {
    if (saveWhenReady_ &&
        (change & (ModelChanges::Change(ModelChanges::Topic::Results) | ModelChanges::Topic::Computing | ModelChanges::Topic::Project))) {
        const ToolpathReadiness r = readiness();
        // Keeps waiting while toolpaths are computing or stale, and also when they are ready but
        // their files are not current; the planning run then starts the save. A failed toolpath
        // ends the wait without saving.
        const bool keepWaiting = r.failed.empty() && (!r.computing.empty() || !r.stale.empty() || (readyForSave(r) && !plansCurrent()));
        if (!keepWaiting) {
            saveWhenReady_ = false;
            if (readyForSave(r)) {
                // Saved on the next turn, never inside the change that made it ready.
                QPointer<ExportSheetModel> self(this);
                QMetaObject::invokeMethod(
                    this, [self] {
                        if (self) self->save();
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    // Sent for each change, whatever its topic, so the view reads its derived values again.
    Q_EMIT changed();
}

// Line counts and file sizes --------------------------------------------------------

std::string ExportSheetModel::lineCountKey() const {
    // Built from the post IDs, the total number of moves and the number of toolpaths, such as
    // "a,b|1200|3". It is cheap to compare and needs no rendering.
    std::string key;
    for (const PostProcessor& p : posts()) key += (key.empty() ? "" : ",") + p.id;
    std::size_t moves = 0;
    for (const ToolpathSpec& s : *model_.document.project().toolpaths)
        if (const auto it = model_.generation.results().find(s.id); it != model_.generation.results().end()) moves += it->second.moves.size();
    return key + "|" + std::to_string(moves) + "|" + std::to_string(model_.document.project().toolpaths->size());
}

std::string ExportSheetModel::oneFileKey() const {
    std::string key;
    for (const PostProcessor& p : posts())
        if (p.machine() == MachineKind::router)
            key += (key.empty() ? "" : ",") + p.id + "=" + (oneFile(p) ? "true" : "false");
    return key;
}

void ExportSheetModel::setLineCounts(const std::string& key, std::optional<LineCounts> counts) {
    // The key may have moved on while the counting ran; a result for an older one is dropped.
    if (key != countedKey_) return;
    lineCounts_ = counts;
    Q_EMIT changed();
}

void ExportSheetModel::setLargestFileBytes(const std::string& key, std::optional<std::int64_t> bytes) {
    if (key != measuredKey_) return;
    largestFileBytes_ = bytes;
    Q_EMIT changed();
}

namespace {

// One post's plan, made on the measuring thread from the snapshot.
struct MeasuredPlan {
    PostProcessor post;
    std::vector<ExportFile> files;
};

// Plans here keep their moves, since counting and measuring render them. `plan` strips them
// afterwards for the sheet.
std::vector<MeasuredPlan> plansOf(const ExportSnapshot& snapshot, const std::vector<PostProcessor>& posts) {
    const ExportContext& c = snapshot.context();
    std::vector<MeasuredPlan> out;
    for (const PostProcessor& p : posts) out.push_back({p, LaserModulePlan::apply(c, ExportPlan::basic(c, p), p)});
    return out;
}

// Back on the main thread, where the sheet lives; nothing when it is gone.
template <class F> void onMainThread(QPointer<ExportSheetModel> self, F f) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, f = std::move(f)]() mutable {
            if (self) f(*self);
        },
        Qt::QueuedConnection);
}

// A plan's files as the sheet shows them: everything but the moves, which
// it never reads and which copying would grow with the job.
std::vector<ExportFile> withoutMoves(std::vector<ExportFile> files) {
    for (ExportFile& f : files) {
        for (PostToolpath& item : f.items) item.result.moves = MoveList();
        if (f.laserPart)
            for (PostToolpath& item : f.laserPart->items) item.result.moves = MoveList();
    }
    return files;
}

} // namespace

void ExportSheetModel::plan() {
    const ToolpathReadiness r = readiness();
    // Planning from outdated results would be thrown away, so it waits for a later call.
    if (!r.computing.empty() || !r.stale.empty() || !r.failed.empty()) return;
    PlanKey key{model_.exports.planInputs(), posts()};
    // Also true while a run for this key is still going, so repeated calls do not start another.
    if (plannedFor_ && *plannedFor_ == key) return;
    auto runs = runs_;
    // Taking a new number is what cancels older runs: they compare theirs with it and give up.
    const std::uint64_t run = ++runs->plan;
    const auto snapshot = model_.exports.exportSnapshot();
    QPointer<ExportSheetModel> self(this);
    measuringPool().start([self, runs, run, snapshot, posts = key.posts, hold = beforePlanning] {
        if (hold) hold();
        // A run superseded while it stood in the queue ends before the costly part.
        if (runs->plan != run) return;
        auto plans = std::make_shared<std::vector<GcodeFiles::SavePlan>>();
        for (MeasuredPlan& p : plansOf(*snapshot, posts)) plans->push_back({p.post, withoutMoves(std::move(p.files))});
        onMainThread(self, [runs, run, plans = std::shared_ptr<const std::vector<GcodeFiles::SavePlan>>(plans)](
                               ExportSheetModel& s) {
            // Checked again on the main thread, because a newer run may have started while this
            // result was on its way.
            if (runs->plan != run) return;
            s.planDone_ = run;
            s.plans_ = plans;
            // A save that waited for the files asks where now, on the next turn.
            if (s.saveWhenReady_ && readyForSave(s.readiness()) && s.plansCurrent()) {
                s.saveWhenReady_ = false;
                QPointer<ExportSheetModel> again(&s);
                QMetaObject::invokeMethod(
                    &s, [again] {
                        if (again) again->save();
                    },
                    Qt::QueuedConnection);
            }
            Q_EMIT s.changed();
        });
    });
    // Stored after the task is started, yet in time: the result is queued to this same thread and
    // cannot be handled before this call returns. The key is moved last because the task copies
    // its posts.
    plannedFor_ = std::make_unique<PlanKey>(std::move(key));
}

void ExportSheetModel::measure() {
    plan();
    const std::string countKey = lineCountKey();
    // Adds the one-file choices to the count key, so switching one of them measures the sizes
    // again but leaves the line counts alone.
    const std::string sizeKey = countKey + "|" + oneFileKey();
    const bool count = countKey != countedKey_, size = sizeKey != measuredKey_;
    if (!count && !size) return;
    // Each started measurement gets a new number; a result comes back only
    // while its number is the latest, and a superseded one stops early.
    auto runs = runs_;
    const std::uint64_t countRun = count ? ++runs->count : 0;
    const std::uint64_t sizeRun = size ? ++runs->size : 0;
    // Recorded at the start and not at the end, so another call with the same keys does not start
    // the work twice.
    if (count) countedKey_ = countKey;
    if (size) measuredKey_ = sizeKey;

    std::vector<PostProcessor> counted;
    if (count) counted = posts();
    std::optional<PostProcessor> sized;
    if (size) {
        const auto post = routerPost();
        const ControllerProfile* profile = post ? ControllerProfile::profile(post->id) : nullptr;
        const ToolpathReadiness r = readiness();
        // Sizes matter only where the controller profile sets a limit, so other posts are not
        // rendered for it.
        if (profile && profile->maxFileBytes && r.computing.empty() && r.stale.empty() && r.failed.empty())
            sized = post;
        else {
            // Marks the run as finished at once. Otherwise `measuring` would stay true for a run
            // that was never started.
            sizeDone_ = sizeRun;
            setLargestFileBytes(sizeKey, std::nullopt);
        }
    }
    if (count && counted.empty()) {
        countDone_ = countRun;
        setLineCounts(countKey, std::nullopt);
    }
    if (counted.empty() && !sized) return;

    // Only the snapshot is taken here; the plans are made with the counting.
    const auto snapshot = model_.exports.exportSnapshot();
    // Read from the model here, on the main thread, and passed along for the headers.
    const auto stepIDs = sized ? model_.exports.saveStepIDs() : std::nullopt;
    QPointer<ExportSheetModel> self(this);
    measuringPool().start([self, runs, countRun, sizeRun, countKey, sizeKey, counted, sized, snapshot, stepIDs,
                           hold = beforeMeasuring] {
        if (hold) hold();
        // Leaves when neither part is wanted any more; if one still is, the plans are made for it.
        if ((counted.empty() || runs->count != countRun) && (!sized || runs->size != sizeRun)) return;
        std::vector<PostProcessor> posts = counted;
        // Adds the post to be measured if it is not among the counted ones, so each post is
        // planned once and serves both purposes.
        if (sized && std::none_of(posts.begin(), posts.end(), [&](const PostProcessor& p) { return p.id == sized->id; }))
            posts.push_back(*sized);
        auto plans = std::make_shared<const std::vector<MeasuredPlan>>(plansOf(*snapshot, posts));

        if (sized && runs->size == sizeRun) {
            // The header lines come from the model: the router files go back
            // to the main thread for them, then on to be rendered as saved.
            const auto planned = std::find_if(plans->begin(), plans->end(),
                                              [&](const MeasuredPlan& p) { return p.post.id == sized->id; });
            // The search cannot miss, since the post was added above if it was absent. An index is
            // passed on together with the shared plans.
            const std::size_t which = static_cast<std::size_t>(planned - plans->begin());
            onMainThread(self, [plans, which, sizeKey, sizeRun, stepIDs, runs](ExportSheetModel& sheet) {
                if (runs->size != sizeRun) return;
                const MeasuredPlan& p = (*plans)[which];
                auto headers = std::make_shared<std::vector<std::vector<std::string>>>();
                for (std::size_t i = 0; i < p.files.size(); ++i)
                    headers->push_back(sheet.model().exports.gcodeHeader(p.files[i], i == 0, stepIDs));
                QPointer<ExportSheetModel> back(&sheet);
                // Rendering goes back to the pool, as only the headers needed the main thread.
                measuringPool().start([back, plans, which, headers, sizeKey, sizeRun, runs] {
                    const MeasuredPlan& p = (*plans)[which];
                    std::int64_t largest = 0;
                    // Looks at the run number before each file and keeps the largest size: files
                    // of 10, 40 and 25 bytes give 40.
                    for (std::size_t i = 0; i < p.files.size() && runs->size == sizeRun; ++i)
                        largest = std::max<std::int64_t>(
                            largest, GcodeFiles::fileBytes(p.files[i], p.post, (*headers)[i]).size());
                    // A loop cut short has seen only some files, so its maximum is not reported.
                    if (runs->size != sizeRun) return;
                    onMainThread(back, [sizeKey, sizeRun, runs, largest](ExportSheetModel& s) {
                        if (runs->size != sizeRun) return;
                        s.sizeDone_ = sizeRun;
                        s.setLargestFileBytes(sizeKey, largest);
                    });
                });
            });
        }

        if (counted.empty() || runs->count != countRun) return;
        std::optional<LineCounts> counts;
        for (const MeasuredPlan& p : *plans) {
            // Skips a post that was planned for its size alone; its lines would distort the
            // counts.
            if (std::none_of(counted.begin(), counted.end(), [&](const PostProcessor& c) { return c.id == p.post.id; }))
                continue;
            for (const ExportFile& f : p.files) {
                if (runs->count != countRun) return;
                // Stays empty when there are no files, and the sheet then shows no sentence
                // instead of zeros.
                if (!counts) counts = LineCounts{};
                // Renders each file twice, with arcs and without, whatever the current setting is,
                // because the sentence compares the two. Lines are counted as newline characters.
                const std::string withArcs = p.post.withArcs(true).render(f.job, f.items);
                const std::string without = p.post.withArcs(false).render(f.job, f.items);
                counts->arcs += std::count(withArcs.begin(), withArcs.end(), '\n');
                counts->lines += std::count(without.begin(), without.end(), '\n');
            }
        }
        onMainThread(self, [countKey, countRun, runs, counts](ExportSheetModel& s) {
            if (runs->count != countRun) return;
            s.countDone_ = countRun;
            s.setLineCounts(countKey, counts);
        });
    });
}

// Work is under way while the latest number of any of the three runs differs from the last one
// finished.
bool ExportSheetModel::measuring() const {
    return countDone_ != runs_->count || sizeDone_ != runs_->size || planDone_ != runs_->plan;
}

std::optional<std::string> ExportSheetModel::lineCountSentence() const {
    // Says something only when arcs save lines. With 1200 against 5000 the sentence names both;
    // with equal counts there is none.
    if (!lineCounts_ || lineCounts_->arcs >= lineCounts_->lines) return std::nullopt;
    const QLocale locale;
    const std::string a = locale.toString(static_cast<qlonglong>(lineCounts_->arcs)).toStdString();
    const std::string l = locale.toString(static_cast<qlonglong>(lineCounts_->lines)).toStdString();
    // The same two numbers are worded as a fact when arcs are on, and as an offer when they are
    // off.
    if (arcs()) return "This job: " + a + " lines instead of " + l + ".";
    return "With arcs this job would be " + a + " lines instead of " + l + ".";
}

} // namespace quarn
