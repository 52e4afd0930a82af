// The Job Setup sheet's machines section: the CNC and laser pickers, their
// post pickers, the notes about machines and posts this computer lacks, and
// "Add a machine…".
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/Laser/LaserPreset.h"
#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Machine/JobPostProcessors.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/sheets/JobSetupSheet.h"
#include "QuarnUI/sheets/PostNote.h"
#include "QuarnUI/sheets/PostProcessorsSheet.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

namespace {

// The post the picker shows: the one the job names, else the one its machine writes.
std::optional<PostProcessor> shownRouterPost(const ExportContext& context, const JobSetup& job,
                                             const std::vector<PostProcessor>& posts) {
    if (auto stored = JobMachines::storedRouterPost(job, posts)) return stored;
    return JobOutputMachines::defaultRouterPost(context, job);
}

constexpr const char* machineNoteSymbol = "questionmark.circle";
constexpr const char* mismatchSymbol = "exclamationmark.triangle";

// One entry of a picker. The value is kept as the item's user data and is what the choose methods
// receive; header marks a group title. The defaulted comparison lets whole lists be compared
// before a refill.
struct MachineComboItem {
    std::string label;
    std::string value;
    bool header = false;
    bool operator==(const MachineComboItem&) const = default;
};

// Reads a picker back into the form it was filled from, so that both lists can be compared. An
// entry without the header flag holds an invalid variant in that role, which reads as false, just
// as it was given.
std::vector<MachineComboItem> machineComboItems(const QComboBox* combo) {
    std::vector<MachineComboItem> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back({combo->itemText(i).toStdString(), combo->itemData(i).toString().toStdString(),
                         combo->itemData(i, Qt::UserRole + 1).toBool()});
    return items;
}

// Refills the picker only when its entries changed, then selects the value (none: no selection).
void fillMachineCombo(QComboBox* combo, const std::vector<MachineComboItem>& items, const std::string& value) {
    // Clearing and refilling would emit signals such as currentIndexChanged; they stay blocked
    // until the function returns.
    const QSignalBlocker block(combo);
    if (machineComboItems(combo) != items) {
        combo->clear();
        for (const MachineComboItem& item : items) {
            combo->addItem(qs(item.label), qs(item.value));
            if (!item.header) continue;
            const int i = combo->count() - 1;
            // The role after UserRole, because addItem has already put the value into UserRole.
            combo->setItemData(i, true, Qt::UserRole + 1);
            // A QComboBox uses a QStandardItemModel unless given another model. With a different
            // one the title keeps its flag but stays selectable and plain.
            if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) {
                QStandardItem* header = model->item(i);
                header->setFlags(header->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
                QFont font = header->font();
                font.setBold(true);
                header->setFont(font);
            }
        }
    }
    // Titles are skipped because their value is empty and would match an empty search value. So ""
    // selects the CNC picker's "None (no router work)", an ordinary entry with an empty value, but
    // gives -1 in a post picker where only titles have one. Should several entries match, the last
    // one wins.
    int at = -1;
    for (int i = 0; i < combo->count(); ++i)
        if (!combo->itemData(i, Qt::UserRole + 1).toBool() && combo->itemData(i).toString().toStdString() == value)
            at = i;
    combo->setCurrentIndex(at);
}

// Sections sorted on their titles, each holding its entries sorted on their names.
template <class T>
std::vector<MachineComboItem> groupedItems(const std::vector<JobMachines::Group<T>>& groups) {
    std::vector<MachineComboItem> items;
    // For example, a group "B" holding z and a, and a group "A" holding m, come out as A, m, B, a,
    // z, with A and B as titles.
    for (const auto& g : DisplayOrder::sorted(groups, [](const JobMachines::Group<T>& x) { return x.title; })) {
        items.push_back({g.title, {}, true});
        for (const T& p : DisplayOrder::sorted(g.items, [](const T& x) { return x.name; }))
            items.push_back({p.name, p.id, false});
    }
    return items;
}

// Returns a copy, so the result stays usable after the library's list changes; empty when no
// machine has the id.
template <class M> std::optional<M> machineWithID(const std::vector<M>& machines, const Uuid& id) {
    for (const M& m : machines)
        if (m.id == id) return m;
    return std::nullopt;
}

} // namespace

JobMachines::Router JobSetupSheet::routerChoice() const {
    const auto& lib = facets_.machines.routers();
    return JobMachines::router(job_, lib.machines(), lib.selected());
}

JobMachines::Laser JobSetupSheet::laserChoice() const {
    const auto& lib = facets_.machines.lasers();
    // The router is resolved first, because its machine is an input to resolving the laser.
    return JobMachines::laser(job_, lib.machines(), lib.selected(), routerChoice().machine);
}

std::vector<JobSetupSheet::Choice> JobSetupSheet::laserChoices(const JobMachines::Router& router) const {
    // The values are the string forms of JobLaser, which the laser picker's handler turns back
    // with fromStringValue.
    std::vector<Choice> out;
    for (const LaserMachine& m : facets_.machines.lasers().machines())
        out.push_back({JobMachines::label(m.name, m.width, m.height, job_.units), JobLaser::profile(m.id).stringValue()});
    // The CNC's own laser is offered only while the job has a router that carries one.
    if (router.machine && !router.none && router.machine->hasLaserModule())
        out.push_back({router.machine->laserModuleName(), JobLaser::cncModule().stringValue()});
    return out;
}

void JobSetupSheet::chooseRouter(const std::optional<Uuid>& id) {
    // No id stands for the "None" entry. The flag records it, while id and name are cleared so
    // that they cannot contradict it. The chosen post is left alone, so it is still there when a
    // machine is picked again.
    if (!id) {
        job_.noRouter = true;
        job_.routerID.reset();
        job_.routerName.reset();
        refresh();
        return;
    }
    job_.noRouter = false;
    job_.routerID = *id;
    const auto machine = machineWithID(facets_.machines.routers().machines(), *id);
    // An id the library does not hold is kept, but without a name.
    job_.routerName = machine ? std::optional<std::string>(machine->name) : std::nullopt;
    const auto stored = JobMachines::storedRouterPost(job_, PostProcessorRegistry::shared().all());
    // The chosen post is dropped only when both it and the machine are found and do not go
    // together; the picker then falls back to the default post. A post that cannot be found keeps
    // its id, which the note about missing posts depends on.
    if (stored && machine && !JobMachines::postSuits(*stored, *machine)) {
        job_.routerPostID.reset();
        job_.routerPostName.reset();
    }
    // The job's laser may be the module on the previous CNC. If the new machine has none, or is
    // not in the library, the choice is removed. It becomes unset, which is different from a laser
    // explicitly set to none.
    if (job_.laser && job_.laser->kind == JobLaser::Kind::cncModule && !(machine && machine->hasLaserModule()))
        job_.laser.reset();
    refresh();
}

void JobSetupSheet::chooseLaser(const JobLaser& laser) {
    job_.laser = laser;
    // Only the profile kind refers to a machine in the library, so the other kinds have no machine
    // name to store.
    if (laser.kind != JobLaser::Kind::profile) {
        job_.laserName.reset();
        refresh();
        return;
    }
    const auto machine = machineWithID(facets_.machines.lasers().machines(), laser.profileID);
    job_.laserName = machine ? std::optional<std::string>(machine->name) : std::nullopt;
    // The same rule as for the router's post: it is cleared only when machine and profile are both
    // known and do not suit each other. An id without a known profile stays in the job.
    if (machine && job_.laserPostID)
        if (const auto profile = LaserProfile::profile(*job_.laserPostID))
            if (!JobMachines::laserPostSuits(*profile, *machine)) {
                job_.laserPostID.reset();
                job_.laserPostName.reset();
            }
    refresh();
}

void JobSetupSheet::chooseRouterPost(const std::string& id) {
    job_.routerPostID = id;
    // Cleared before the search, so an id that matches no router post does not keep the name of
    // the earlier one.
    job_.routerPostName.reset();
    for (const PostProcessor& p : JobMachines::routerPosts(PostProcessorRegistry::shared().all()))
        if (p.id == id) job_.routerPostName = p.name;
    refresh();
}

void JobSetupSheet::chooseLaserPost(const std::string& id) {
    job_.laserPostID = id;
    const auto profile = LaserProfile::profile(id);
    job_.laserPostName = profile ? std::optional<std::string>(profile->name) : std::nullopt;
    refresh();
}

void JobSetupSheet::addRouter(RouterMachine machine) {
    // The job must name the machine as the library stored it. The argument has been moved from and
    // may not be read after this call.
    const RouterMachine stored = facets_.machines.routers().add(std::move(machine));
    job_.noRouter = false;
    job_.routerID = stored.id;
    job_.routerName = stored.name;
    // The job has to name the new machine before this call, since the sheet applies its job and
    // closes here. That is also why no refresh follows.
    applyAndClose();
    // The queued call runs later from the event loop, when the sheet may be gone. It therefore
    // captures the view itself and not this, and is bound to the changes object instead of the
    // sheet.
    ViewRequests* view = &facets_.view;
    QMetaObject::invokeMethod(
        &facets_.changes,
        [view] {
            // Set before the window is asked for, so the window can open at the profile editor.
            view->setCncEditorRequest(true);
            view->requestCncWindow();
        },
        Qt::QueuedConnection);
}

void JobSetupSheet::addLaser(LaserMachine machine, const std::vector<Tool>& tools) {
    // Presets may bring tools along, and these go into the shared tool library; the generic laser
    // passes an empty list.
    if (!tools.empty())
        facets_.stores.toolLibrary().merge(tools);
    const LaserMachine stored = facets_.machines.lasers().add(std::move(machine));
    job_.laser = JobLaser::profile(stored.id);
    job_.laserName = stored.name;
    applyAndClose();
    // Captured and queued as in addRouter, so that nothing refers to the closed sheet.
    ViewRequests* view = &facets_.view;
    QMetaObject::invokeMethod(
        &facets_.changes,
        [view] {
            view->setLaserEditorRequest(true);
            view->requestLaserWindow();
        },
        Qt::QueuedConnection);
}

// Creates the pickers empty and connects them; refreshMachines fills them. The handlers listen to
// activated, which Qt emits only for a choice by the user, so filling a picker never changes the
// job.
QWidget* JobSetupSheet::buildMachines(QWidget* parent) {
    QFormLayout* form = nullptr;
    QGroupBox* box = SheetParts::formSection("Machines", form, parent);

    cnc_ = new QComboBox(box);
    cnc_->setObjectName("cncPicker");
    connect(cnc_, &QComboBox::activated, this, [this](int i) {
        const std::string value = cnc_->itemData(i).toString().toStdString();
        // The "None" entry has an empty value and becomes no id. A value that does not parse as an
        // id has the same effect.
        chooseRouter(value.empty() ? std::nullopt : Uuid::parse(value));
    });
    form->addRow("CNC", cnc_);

    postGroup_ = new QWidget(box);
    auto* postColumn = new QVBoxLayout(postGroup_);
    postColumn->setContentsMargins(0, 0, 0, 0);
    auto* postLine = new QFormLayout;
    post_ = new QComboBox(postGroup_);
    post_->setObjectName("postPicker");
    connect(post_, &QComboBox::activated, this,
            [this](int i) { chooseRouterPost(post_->itemData(i).toString().toStdString()); });
    postLine->addRow("Post processor", post_);
    postColumn->addLayout(postLine);
    postNoteSlot_ = new QVBoxLayout;
    postColumn->addLayout(postNoteSlot_);
    auto* editPosts = new QPushButton("Edit Post Processors…", postGroup_);
    editPosts->setObjectName("editPosts");
    editPosts->setToolTip("See the built-in post processors, or make your own for another controller");
    connect(editPosts, &QPushButton::clicked, this, [this] {
        // Worked out at the time of the click, so the sheet opens at the post that applies then,
        // not at the one from when the section was built.
        const auto shown =
            shownRouterPost(facets_.exports.exportContext(), job_, PostProcessorRegistry::shared().all());
        auto* sheet = new PostProcessorsSheet(facets_.plugins, facets_.dialogs, facets_.stores, facets_.changes,
                                              shown ? std::optional<std::string>(shown->id) : std::nullopt, this);
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            sheet->deleteLater();
            // Posts may have been edited while the job's choices, and so the key, stayed the same.
            // An empty key never equals a real one, which contains separators, so the next
            // refreshMachines() does not return early.
            machinesShownFor_.clear();
            refresh();
        });
        sheet->open();
    });
    postColumn->addWidget(editPosts, 0, Qt::AlignLeft);
    QWidget* host = nullptr;
    // cardSlot returns the slot and passes its widget back through host. The variable is reused
    // for the slots below, so each host must be placed in its layout before the next call.
    postCards_ = cardSlot(postGroup_, host);
    postColumn->addWidget(host);
    form->addRow(postGroup_);

    laser_ = new QComboBox(box);
    laser_->setObjectName("laserPicker");
    connect(laser_, &QComboBox::activated, this, [this](int i) {
        // A value that does not parse is ignored and leaves the job's laser as it was.
        if (const auto laser = JobLaser::fromStringValue(laser_->itemData(i).toString().toStdString()))
            chooseLaser(*laser);
    });
    form->addRow("Laser", laser_);

    laserPostGroup_ = new QWidget(box);
    auto* laserColumn = new QVBoxLayout(laserPostGroup_);
    laserColumn->setContentsMargins(0, 0, 0, 0);
    auto* laserLine = new QFormLayout;
    laserPost_ = new QComboBox(laserPostGroup_);
    laserPost_->setObjectName("laserPostPicker");
    connect(laserPost_, &QComboBox::activated, this,
            [this](int i) { chooseLaserPost(laserPost_->itemData(i).toString().toStdString()); });
    laserLine->addRow("Laser post processor", laserPost_);
    laserColumn->addLayout(laserLine);
    laserNoteSlot_ = new QVBoxLayout;
    laserColumn->addLayout(laserNoteSlot_);
    laserPostCards_ = cardSlot(laserPostGroup_, host);
    laserColumn->addWidget(host);
    form->addRow(laserPostGroup_);

    machineCards_ = cardSlot(box, host);
    form->addRow(host);

    auto* addRow = new QWidget(box);
    auto* addLine = new QHBoxLayout(addRow);
    addLine->setContentsMargins(0, 0, 0, 0);
    addLine->addWidget(SheetParts::caption("Save G-code and Simulate use these. DAD Odediri and Zided Evureru pick them "
                                           "when the job opens.",
                                           addRow),
                       1, Qt::AlignTop);
    addMachine_ = new QToolButton(addRow);
    addMachine_->setObjectName("addMachine");
    addMachine_->setText("Add a machine…");
    addMachine_->setToolTip(
        "Set up a new CNC or laser: it becomes this job's, and its Control window opens at the profile editor");
    addMachine_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(addMachine_);
    menu->addSection("CNC router");
    connect(menu->addAction("GRBL CNC"), &QAction::triggered, this, [this] { addRouter(RouterMachine::generic()); });
    connect(menu->addAction("Next Wave Shark"), &QAction::triggered, this,
            [this] { addRouter(RouterMachine::nextWaveShark()); });
    menu->addSection("Laser");
    connect(menu->addAction("GRBL Laser"), &QAction::triggered, this, [this] { addLaser(LaserMachine::generic(), {}); });
    for (const LaserPreset& preset :
         DisplayOrder::sorted(LaserPreset::all(), [](const LaserPreset& p) { return p.title; })) {
        // The id is copied because the sorted list lives only as long as this loop, while the
        // action fires much later. The handler then looks the preset up again by that id.
        const std::string id = preset.id;
        connect(menu->addAction(buttonText(qs(preset.title))), &QAction::triggered, this, [this, id] {
            for (const LaserPreset& p : LaserPreset::all())
                if (p.id == id) addLaser(p.machine(&facets_.settings), p.tools);
        });
    }
    addMachine_->setMenu(menu);
    addLine->addWidget(addMachine_, 0, Qt::AlignTop);
    form->addRow(addRow);
    return box;
}

// Works from the router to its post, then to the laser and its post, and ends with the notes. The
// order matters: the laser depends on the router's machine, and the notes need the results of
// both.
void JobSetupSheet::refreshMachines() {
    // Lengths typed into the other sections change nothing here.
    const std::string shownFor = fmt::format(
        "{}|{}|{}|{}|{}|{}", job_.routerID ? job_.routerID->string() : "", job_.noRouter,
        job_.laser ? job_.laser->stringValue() : "-", job_.routerPostID.value_or("\n"), job_.laserPostID.value_or("\n"),
        job_.units == Units::inches);
    // The key joins the choices that decide what is shown. A laser that is unset reads "-" and an
    // unset post a newline, so neither is mistaken for an empty id: a metric job with nothing
    // chosen has an empty id, false, "-", two newlines and false. Changes outside the key, such as
    // edited posts, show only after machinesShownFor_ is cleared.
    if (shownFor == machinesShownFor_) return;
    machinesShownFor_ = shownFor;
    const JobMachines::Router router = routerChoice();
    const auto& lasers = facets_.machines.lasers();
    // The same resolution as in laserChoice(), but with the router already at hand.
    const JobMachines::Laser laser = JobMachines::laser(job_, lasers.machines(), lasers.selected(), router.machine);
    const std::vector<PostProcessor> posts = PostProcessorRegistry::shared().all();

    std::vector<MachineComboItem> cncItems{{"None (no router work)", {}, false}};
    // Sorted on the label as shown, which is made with the job's units; this is why the units are
    // part of the key.
    for (const RouterMachine& m :
         DisplayOrder::sorted(facets_.machines.routers().machines(), [this](const RouterMachine& r) {
             return JobMachines::label(r.name, r.width, r.height, job_.units);
         }))
        cncItems.push_back({JobMachines::label(m.name, m.width, m.height, job_.units), m.id.string(), false});
    // An unresolved machine also gives the empty value, so the picker then shows "None (no router
    // work)".
    fillMachineCombo(cnc_, cncItems, router.none || !router.machine ? std::string() : router.machine->id.string());

    // The router's post.
    postGroup_->setVisible(!router.none);
    // Both stay empty for a job without a router, which also keeps the post's note and the
    // mismatch card away.
    std::optional<PostProcessor> defaultPost;
    std::optional<PostProcessor> shown;
    if (!router.none) {
        defaultPost = JobOutputMachines::defaultRouterPost(facets_.exports.exportContext(), job_);
        shown = shownRouterPost(facets_.exports.exportContext(), job_, posts);
        fillMachineCombo(post_, groupedItems(JobMachines::postGroups(JobMachines::routerPosts(posts))),
                         shown ? shown->id : std::string());
    }
    const std::string noteFor = shown ? shown->id + '\n' + shown->name : std::string();
    // The second test is true when exactly one of note and post exists. With neither, the key is
    // empty as it was at the start and nothing happens. When a first post appears, the key changes
    // and the note is built; a renamed post changes it too, as the name is part of it.
    if (noteFor != postNoteFor_ || !postNote_ != !shown) {
        SheetParts::retire(postNote_);
        postNote_ = nullptr;
        if (shown) {
            postNote_ = new PostNote(*shown, postGroup_);
            postNote_->setObjectName("postNote");
            postNoteSlot_->addWidget(postNote_);
        }
        postNoteFor_ = noteFor;
    }
    std::vector<CardSpec> postCards;
    if (shown && router.machine)
        if (const auto m = JobMachines::postMismatch(*shown, *router.machine))
            postCards.push_back({AdviceTone::warning, m->headline, m->message, mismatchSymbol, "postMismatch"});
    // Passed on even when empty, so the slot learns that a warning no longer applies.
    showCards(postCards_, postCards);

    // The laser.
    std::vector<Choice> choices = DisplayOrder::sorted(laserChoices(router), [](const Choice& c) { return c.label; });
    // "None" is put in after the sorting so that it stays on top. Unlike in the CNC picker, its
    // value is the string form of a JobLaser, which the handler can parse.
    std::vector<MachineComboItem> laserItems{{"None", JobLaser::none().stringValue(), false}};
    for (const Choice& c : choices) laserItems.push_back({c.label, c.value, false});
    // Starts at "None", which also remains when the laser's machine could not be resolved.
    std::string laserValue = JobLaser::none().stringValue();
    if (laser.cncModule) laserValue = JobLaser::cncModule().stringValue();
    else if (!laser.none && laser.machine) laserValue = JobLaser::profile(laser.machine->id).stringValue();
    fillMachineCombo(laser_, laserItems, laserValue);

    // The post picker is only for a laser machine of its own, not for the module on a CNC. The
    // last condition also guarantees the machine that the block below dereferences.
    const bool laserPosts = !laser.none && !laser.cncModule && laser.machine;
    laserPostGroup_->setVisible(laserPosts);
    std::vector<CardSpec> laserCards;
    if (laserPosts) {
        const auto stored = job_.laserPostID ? LaserProfile::profile(*job_.laserPostID) : std::nullopt;
        // Without a stored post, or with one that has no known profile, the machine's default is
        // shown. The job is not changed by this, so its id remains for the note further down.
        const LaserProfile profile = stored ? *stored : JobMachines::defaultLaserProfile(*laser.machine);
        fillMachineCombo(laserPost_, groupedItems(JobMachines::laserPostGroups(LaserProfile::all())), profile.id);
        // The note survives while its group is hidden: switching the laser to "None" and back to
        // the same profile uses it again.
        if (profile.id != laserNoteFor_ || !laserNote_) {
            SheetParts::retire(laserNote_);
            laserNote_ = new LaserPostNote(profile, laserPostGroup_);
            laserNote_->setObjectName("laserPostNote");
            laserNoteSlot_->addWidget(laserNote_);
            laserNoteFor_ = profile.id;
        }
        if (const auto m = JobMachines::laserPostMismatch(profile, *laser.machine))
            laserCards.push_back({AdviceTone::warning, m->headline, m->message, mismatchSymbol, "laserPostMismatch"});
    }
    showCards(laserPostCards_, laserCards);

    // Notes about machines and posts this computer lacks.
    std::vector<CardSpec> notes;
    for (const auto& note : {router.note, laser.note})
        if (note) notes.push_back({AdviceTone::tip, "A machine from another computer", *note, machineNoteSymbol, "machineNote"});
    // A job without router work needs no post, so a missing one is not mentioned.
    if (!router.none)
        if (const auto note = JobMachines::missingPostNote(
                job_, posts, defaultPost ? std::optional<std::string>(defaultPost->name) : std::nullopt))
            notes.push_back({AdviceTone::tip, "A post processor from another computer", *note, machineNoteSymbol,
                             "missingPost"});
    // This can run without a laser machine, so the name of the default profile is passed only when
    // there is a machine to take it from.
    if (!laser.cncModule)
        if (const auto note = JobMachines::missingLaserPostNote(
                job_, laser.machine ? std::optional<std::string>(JobMachines::defaultLaserProfile(*laser.machine).name)
                                    : std::nullopt))
            notes.push_back({AdviceTone::tip, "A laser post processor from another computer", *note, machineNoteSymbol,
                             "missingLaserPost"});
    showCards(machineCards_, notes);
}

} // namespace quarn
