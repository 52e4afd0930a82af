/*
 * Builds the changing parts of the Save G-code sheet: the machine lines, file rows, cards, bits
 * note and park settings. Each fill method clears its own layouts and makes their widgets anew
 * from the sheet model, the exports and the project, except that fillFiles stops early when its
 * rows are the same. ExportSheet::refresh calls them, and fillPark also runs again after an edit
 * in its own rows. Since the widgets don't last, what must survive a rebuild is held by the sheet,
 * such as shownRows_ and typedSpeed_. The order in which widgets are added is their order on
 * screen.
 */
#include "QuarnUI/export/ExportSheet.h"

#include <optional>
#include <set>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Machine/JobPostProcessors.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Tiling/Tiling.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnUI/export/ExportSheetParts.h"
#include "QuarnUI/export/ReadinessNotices.h"
#include "QuarnUI/export/RunSheetView.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/registry/SheetRegistry.h"
#include "QuarnUI/sheets/FieldAskSheet.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/sheets/SpeedApplyRow.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

// Shows either the other format with a way back, or the job's CNC and laser lines with a way to
// change them. The format menu follows in both cases, so one other format can be swapped for
// another without going back first.
void ExportSheet::fillMachines() {
    SheetParts::clear(machines_);
    QWidget* box = machines_->parentWidget();
    if (const auto other = sheet_->otherFormat()) {
        auto* row = new QWidget(box);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(exportCallout("Format", row));
        auto* name = exportCallout(other->name, row, false);
        name->setObjectName("formatName");
        QFont f = name->font();
        f.setBold(true);
        name->setFont(f);
        h->addWidget(name, 1);
        auto* back = new QPushButton("Use the Job's Machines", row);
        back->setObjectName("useJobMachines");
        back->setToolTip("Save for the CNC and laser chosen in Job Setup");
        // Push buttons in a dialog are auto-default in Qt, so without this Enter could press the
        // button.
        back->setAutoDefault(false);
        connect(back, &QPushButton::clicked, this, [this] { sheet_->setOtherFormatID(std::nullopt); });
        h->addWidget(back, 0, Qt::AlignTop);
        machines_->addWidget(row);
        machines_->addWidget(exportCaption("For a machine that isn't set up. This file only: the job keeps its machines.", box));
    } else {
        auto* row = new QWidget(box);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* lines = new QLabel(row);
        lines->setObjectName("machineLines");
        // The grey labels need markup, so both parts of a line are escaped below: a machine called
        // "A<B" shows as typed instead of opening a tag.
        lines->setTextFormat(Qt::RichText);
        lines->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, lines->font(), false));
        const QString grey = ViewStyle::secondary(palette()).name();
        auto line = [&](const std::string& label, const std::string& value) {
            // The three arguments go in with a single arg call, which replaces them in one pass.
            // Chained calls would also replace a "%2" that happened to stand in a machine's name.
            return QString("<span style='color:%1'>%2</span>%3").arg(grey, qs(label).toHtmlEscaped(),
                                                                    qs(value).toHtmlEscaped());
        };
        // The CNC and laser lines are there even without a post processor, and each post adds a
        // line of its own. A job with a router post and no laser post therefore shows three lines.
        QStringList text{line("CNC: ", sheet_->routerLine())};
        if (const auto post = model_.exports.jobRouterPost()) text << line("Post processor: ", post->name);
        text << line("Laser: ", sheet_->laserLine());
        if (const auto lp = sheet_->laserPostLine()) text << line("Laser post processor: ", *lp);
        lines->setText(text.join("<br>"));
        h->addWidget(lines, 1);
        auto* change = new QPushButton("Change\u2026", row);
        change->setObjectName("changeMachines");
        change->setToolTip("Choose this job's CNC, post processor and laser in Job Setup");
        change->setAutoDefault(false);
        // Job Setup opens once this sheet has closed: the window shows one sheet at a time.
        change->setEnabled(SheetRegistry::hasSheet(ViewRequests::Sheet::jobSetup));
        connect(change, &QPushButton::clicked, this, [this] {
            model_.view.setSheetShown(ViewRequests::Sheet::exportGcode, false);
            model_.view.setSheetShown(ViewRequests::Sheet::jobSetup, true);
        });
        h->addWidget(change, 0, Qt::AlignTop);
        machines_->addWidget(row);
        if (sheet_->routerPost())
            if (const auto note = sheet_->legacyFormatNote()) {
                auto* l = exportCaption(*note, box);
                l->setObjectName("legacyNote");
                machines_->addWidget(l);
            }
        for (const std::string& note : sheet_->machineNotes())
            machines_->addWidget(
                new AdviceCard(AdviceTone::tip, "A machine from another computer", qs(note), "questionmark.circle"));
    }
    auto* other = new QPushButton("Other format\u2026", box);
    other->setObjectName("otherFormat");
    other->setToolTip("Write a file for a machine that isn't set up. The job keeps its machines.");
    other->setAutoDefault(false);
    auto* menu = new QMenu(other);
    for (const auto& group : JobMachines::postGroups(PostProcessorRegistry::shared().all())) {
        menu->addSection(qs(group.title));
        for (const PostProcessor& p : group.items) {
            // The menu action outlives this loop and the groups it walks, so the handler holds its
            // own copy of the id rather than a reference to the post.
            const std::string id = p.id;
            menu->addAction(buttonText(qs(p.name)), this, [this, id] { sheet_->setOtherFormatID(id); });
        }
    }
    QMenu* laser = menu->addMenu("Laser");
    for (const auto& group : JobMachines::laserPostGroups(LaserProfile::all())) {
        laser->addSection(qs(group.title));
        for (const LaserProfile& p : group.items) {
            // Laser profiles and router posts go through the same setOtherFormatID. The prefix
            // marks the id as a laser profile's.
            const std::string id = ExportSheetModel::laserPostPrefix + p.id;
            laser->addAction(buttonText(qs(p.name)), this, [this, id] { sheet_->setOtherFormatID(id); });
        }
    }
    menu->addSeparator();
    QAction* edit = menu->addAction("Edit Post Processors\u2026", this, [this] {
        // The flag of this sheet goes down before the other goes up, in the same order as for Job
        // Setup above.
        model_.view.setSheetShown(ViewRequests::Sheet::exportGcode, false);
        model_.view.setSheetShown(ViewRequests::Sheet::postProcessors, true);
    });
    edit->setEnabled(SheetRegistry::hasSheet(ViewRequests::Sheet::postProcessors));
    other->setMenu(menu);
    other->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    machines_->addWidget(other, 0, Qt::AlignLeft);
}

void ExportSheet::fillFiles(const std::vector<ExportSheetModel::FileRow>& rows) {
    // Rows stay while they say the same: measurements coming back redraw the sheet often.
    if (shownRows_ && *shownRows_ == rows) return;
    // shownRows_ is an optional so that the first call gets past the test above even with no rows,
    // and hides the list. A plain empty vector would already equal them.
    shownRows_ = rows;
    SheetParts::clear(fileRows_);
    QWidget* holder = fileRows_->parentWidget();
    for (const auto& r : rows) {
        auto* row = new QWidget(holder);
        row->setObjectName("fileRow");
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto* title = new QLabel(qs(r.title), row);
        title->setObjectName("fileTitle");
        // Set to plain text so that a title with "<" in it isn't read as markup.
        title->setTextFormat(Qt::PlainText);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        v->addWidget(title);
        auto* detail = exportCallout(r.detail, row);
        detail->setObjectName("fileDetail");
        v->addWidget(detail);
        if (r.tileNote) {
            auto* note = exportCaption(*r.tileNote, row);
            note->setObjectName("tileNote");
            v->addWidget(note);
        }
        fileRows_->addWidget(row);
    }
    files_->setVisible(!rows.empty());
    // From scrollRows rows on, the list gets a capped height and a scroll bar that stays in view.
    // With fewer there is no cap and no bar.
    const bool capped = rows.size() >= static_cast<std::size_t>(ExportSheetModel::scrollRows);
    // The cast isn't checked, so files_ must be created as a FileListArea although the header
    // declares it a QScrollArea.
    static_cast<FileListArea*>(files_)->cap = capped ? std::optional<int>(ExportSheetModel::scrollHeight) : std::nullopt;
    files_->setVerticalScrollBarPolicy(capped ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // cap is a plain field and setting it tells the layout nothing, so the layout is asked here to
    // measure the list again.
    files_->updateGeometry();
}

// Fills two layouts in one go: cards_ first, then lateCards_, which comes after the bits block.
// The groups and the export context worked out for the first are used again for the second.
void ExportSheet::fillCards(const std::vector<GcodeFiles::SavePlan>& plans) {
    SheetParts::clear(cards_);
    QWidget* holder = cards_->parentWidget();
    const Project& project = model_.document.project();
    const auto routerPost = sheet_->routerPost();
    const auto laserPost = sheet_->laserPost();
    std::vector<ExportFile> laserFiles, routerFiles;
    for (const auto& p : plans)
        for (const ExportFile& f : p.plan)
            (p.post.machine() == MachineKind::laser ? laserFiles : routerFiles).push_back(f);
    if (laserPost && ExportNotes::burnsOnAModel(laserFiles)) {
        // With a router post the save covers both machines, so the laser file is named. Without
        // one the laser's file is the only kind, and "this one" will do.
        std::string message = routerPost ? "Some of these shapes sit on a 3D model. Run the router files first, then "
                                           "the laser file with the same XY zero and "
                                         : "Some of these shapes sit on a 3D model. Run the router files first, then "
                                           "this one with the same XY zero and ";
        message += project.job.zOrigin == ZOrigin::machineBed ? "Z zero on the machine bed" : "Z zero at the material top";
        cards_->addWidget(new AdviceCard(AdviceTone::tip, "Carve first, then burn", qs(message + "."), "flame"));
    }
    const std::int64_t tiles = sheet_->tileCount();
    // A single tile needs no slide and no order, so the note starts at two.
    if (tiles >= 2) {
        const std::string n = std::to_string(tiles);
        // The pin wording needs registration set in the job and some router work. A laser-only
        // save gets the plain wording even when registration is set.
        const bool pins = project.job.tiling.registration.has_value() && !sheet_->laserOnly();
        cards_->addWidget(symbolNote(
            "square.grid.3x1.below.line.grid.1x2",
            "Tiling is on (Job Setup): " + n +
                (pins ? " tiles, one set of files each. Cut the spoilboard pin holes first, then the tiles in order; "
                        "each file says when to slide the board onto the dowels."
                      : " tiles, one set of files each. Each file starts with where to slide the material."),
            holder));
    }
    // Kept for the whole method, so the groups here and the warnings looked up further down come
    // from the same results.
    const ExportContext c = model_.exports.exportContext();
    std::vector<CutGroup> groups;
    // A missing post is passed over. Router groups come before laser groups, and that order
    // decides which bit findings are among the three shown below.
    for (const auto& post : {routerPost, laserPost})
        if (post)
            for (CutGroup& g : CutGroups::outputGroups(c, *post)) groups.push_back(std::move(g));
    if (std::any_of(groups.begin(), groups.end(), [](const CutGroup& g) { return g.file.has_value(); }))
        cards_->addWidget(symbolNote("square.on.square.intersection.dashed",
                                     "Inlay plugs are cut from a separate board, so they get their own file.", holder));
    // The test is found by its fixed id and not by its name, so renaming the toolpath doesn't hide
    // the card. It also takes two tiles, since one tile has no seam.
    const bool seamTest = std::any_of(project.toolpaths->begin(), project.toolpaths->end(),
                                      [](const ToolpathSpec& t) { return t.id == Tiling::seamTestSpecID(); });
    if (tiles >= 2 && seamTest)
        cards_->addWidget(new AdviceCard(AdviceTone::tip, "Seam test",
                                         "Seam test: the line and the circle must meet at the seam with no step. If they "
                                         "don't, the slide between tiles is off by that much.",
                                         "ruler"));
    // Only the specs in the output groups are looked at, not every toolpath of the project. A test
    // size above 0 marks a shrunk copy, so testCut is never true without inlay.
    bool inlay = false, testCut = false;
    for (const CutGroup& g : groups)
        for (const ToolpathSpec& spec : g.specs)
            if (spec.kind == ToolpathKind("vcarve-inlay")) {
                inlay = true;
                if (spec.parameters.doubleValue(VCarveInlayStrategy::testSize) > 0) testCut = true;
            }
    if (testCut)
        cards_->addWidget(symbolNote("ruler",
                                     "Test cut files are shrunk copies of the inlay. Cut them in offcuts and check the "
                                     "fit before the real piece.",
                                     holder));
    if (inlay) {
        auto* toggle = new QToolButton(holder);
        toggle->setText("Finishing the inlay");
        toggle->setCheckable(true);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        auto* notes = new QWidget(holder);
        auto* nl = new QVBoxLayout(notes);
        nl->setContentsMargins(0, 4, 0, 0);
        nl->setSpacing(4);
        for (const std::string& n : VCarveInlayStrategy::afterCutNotes())
            nl->addWidget(symbolNote("checkmark.circle", n, notes));
        notes->hide();
        // notes is the context object, so the connection ends when either it or the toggle is
        // destroyed, and the handler can't run with one of them gone.
        connect(toggle, &QToolButton::toggled, notes, [toggle, notes](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            notes->setVisible(open);
        });
        cards_->addWidget(toggle);
        cards_->addWidget(notes);
    }

    // After the bits block: speed limits, missing machines, skipped toolpaths, advice.
    SheetParts::clear(lateCards_);
    QWidget* late = lateCards_->parentWidget();
    const auto router = model_.exports.jobRouterChoice().machine;
    // The limits belong to the job's CNC, so the card needs that machine chosen and doesn't apply
    // while another format is picked.
    if (!sheet_->otherFormat() && routerPost && router) {
        const auto excesses = model_.toolpaths.cncSpeedExcesses();
        if (!excesses.empty()) {
            auto* actions = new QWidget(late);
            // Two lines: the fix and the typed speed do not fit the sheet's width side by side.
            auto* ah = new QVBoxLayout(actions);
            ah->setContentsMargins(0, 0, 0, 0);
            ah->setSpacing(8);
            auto* half = new QPushButton("Set all to half the machine's limit", actions);
            half->setObjectName("halveFeeds");
            // The handlers of both controls keep a copy of these ids, so they act on the toolpaths
            // the card was built for.
            std::vector<Uuid> ids;
            for (const auto& item : excesses) ids.push_back(item.id);
            connect(half, &QPushButton::clicked, this, [this, ids] { model_.toolpaths.halveFeedsToJobCNC(ids); });
            ah->addWidget(half, 0, Qt::AlignLeft);
            const double recommended = CNCSpeedCheck::recommended(excesses, project.job.units);
            // The card is rebuilt on each refresh, and the shared value carries the typed speed
            // across. While the suggestion stays at 3000, a typed 2500 is kept; once it becomes
            // 2400, a new value starts from 2400 in the job's units. typedFor_ starts at -1, and
            // the null pointer makes the first pass set both.
            if (!typedSpeed_ || typedFor_ != recommended) {
                typedFor_ = recommended;
                typedSpeed_ = std::make_shared<double>(project.job.units.shown(recommended, 1));
            }
            auto* apply = new SpeedApplyRow(
                recommended, project.job.units, CNCSpeedCheck::labels::applyToAll,
                [this, ids](double typed) { model_.toolpaths.applyFeedsToJobCNC(ids, typed); }, typedSpeed_, actions);
            apply->setObjectName("applyToAll");
            ah->addWidget(apply, 0, Qt::AlignLeft);
            auto* card = new AdviceCard(AdviceTone::warning, qs(CNCSpeedCheck::headline(router->name)),
                                        qs(CNCSpeedCheck::summary(excesses, router->name, project.job.units)),
                                        "gauge.with.dots.needle.100percent", std::nullopt, actions);
            card->setObjectName("overSpeed");
            lateCards_->addWidget(card);
        }
    }
    for (const std::string& m : sheet_->missingMessages()) lateCards_->addWidget(symbolNote("info.circle", m, late, true));
    if (const auto other = sheet_->otherFormat(); other && !sheet_->skippedNames().empty()) {
        // The separator goes before every name but the first, so "Pocket" and "Drill" become
        // "Pocket, Drill". The sentence names the opposite kind to the format, since a laser
        // format leaves out the router toolpaths.
        std::string names;
        for (const auto& n : sheet_->skippedNames()) names += (names.empty() ? "" : ", ") + n;
        lateCards_->addWidget(symbolNote("info.circle",
                                         (other->machine() == MachineKind::laser
                                              ? "Router toolpaths aren't written in this format: "
                                              : "Laser toolpaths aren't written in this format: ") +
                                             names + ".",
                                         late, true));
    }
    // Bit advice and warnings of the planned toolpaths.
    std::vector<std::pair<std::string, std::string>> warned;
    std::vector<BitAdvisor::Finding> findings;
    for (const CutGroup& g : groups)
        for (const ToolpathSpec& spec : g.specs) {
            const auto advice = model_.generation.bitAdvice().find(spec.id);
            // An entry with an empty list counts as no advice, and then none of the toolpath's
            // warnings is held back below.
            const bool explained = advice != model_.generation.bitAdvice().end() && !advice->second.empty();
            if (explained)
                for (BitAdvisor::Finding f : advice->second) {
                    // f is a copy, so the name goes into the card's heading and not into the
                    // advice held by the model. A finding "Bit too wide" for "Pocket 1" reads
                    // "Pocket 1: Bit too wide".
                    f.headline = spec.name + ": " + f.headline;
                    findings.push_back(std::move(f));
                }
            std::string text;
            // at throws when there is no entry, so every spec in the groups must have a result in
            // the context.
            for (const std::string& w : c.results.at(spec.id).warnings) {
                // rfind from position 0 tests whether the warning starts with this text. Such a
                // warning is dropped when the toolpath has findings of its own. If the wording
                // changes where the warning is made, it has to change here too, or it will show
                // beside them.
                if (explained && w.rfind("This bit is too big for the model's detail", 0) == 0) continue;
                text += (text.empty() ? "" : " ") + w;
            }
            // A toolpath whose warnings were all dropped gets no line, and with no lines at all
            // the card is left out.
            if (!text.empty()) warned.emplace_back(spec.name, text);
        }
    if (!warned.empty()) {
        auto* lines = new QWidget(late);
        auto* ll = new QVBoxLayout(lines);
        ll->setContentsMargins(0, 0, 0, 0);
        ll->setSpacing(6);
        for (const auto& [name, text] : warned) {
            // The bold name makes this rich text, so the name and the warnings are escaped before
            // they go in.
            auto* l = new QLabel("<b>" + qs(name).toHtmlEscaped() + "</b>&nbsp;&nbsp;" + qs(text).toHtmlEscaped(), lines);
            l->setWordWrap(true);
            ll->addWidget(l);
        }
        auto* card = new AdviceCard(AdviceTone::warning, "Check before cutting", {}, std::nullopt, std::nullopt, lines);
        card->setObjectName("checkBeforeCutting");
        lateCards_->addWidget(card);
    }
    // At most three findings get a card, and a caption counts the rest. Five findings give three
    // cards and "2 more bit notes"; four give "1 more bit note".
    for (std::size_t i = 0; i < findings.size() && i < 3; ++i) lateCards_->addWidget(new BitFindingCard(findings[i]));
    if (findings.size() >= 4) {
        const std::size_t more = findings.size() - 3;
        auto* l = exportCaption(std::to_string(more) + " more bit note" + (more == 1 ? "" : "s") +
                                    ": see the dots in the Toolpaths list.",
                                late);
        l->setObjectName("moreBitNotes");
        lateCards_->addWidget(l);
    }
    if (routerPost && routerPost->dialect == PostProcessor::Dialect::nextWave)
        lateCards_->addWidget(
            exportCaption("Copy the .tap file to a USB stick, plug it into the pendant, and run it from there.", late));
    // Null without a router post, and possibly for a post that has no controller profile, so both
    // uses below test it first.
    const ControllerProfile* profile = routerPost ? ControllerProfile::profile(routerPost->id) : nullptr;
    // These two ids get no file-only note even when their profile is marked file only.
    bool fileOnly = profile && profile->fileOnly && profile->id != "marlin" && profile->id != "onefinity";
    // The laser is asked only when the router side hasn't already called for the note, so it is
    // added once at most.
    if (!fileOnly && laserPost)
        if (const auto id = laserPost->laserProfileID())
            if (const auto lp = LaserProfile::profile(*id)) fileOnly = lp->fileOnly && lp->id != "marlin-laser";
    if (fileOnly)
        lateCards_->addWidget(symbolNote("externaldrive", "File only: save the file and load it on the controller.", late,
                                         true));
    // Needs both a router controller profile and a known file size. The limit is the controller's,
    // so a laser-only save gets no card here.
    if (profile && sheet_->largestFileBytes())
        if (const auto warning = profile->sizeWarning(*sheet_->largestFileBytes())) {
            auto* card = new AdviceCard(AdviceTone::warning, qs(warning->headline), qs(warning->message), "doc.text");
            card->setObjectName("sizeWarning");
            lateCards_->addWidget(card);
        }
}

// With bit changes written the sentence is a caption under the switch; without
// them it stands alone as a notice and carries its symbol.
void ExportSheet::fillBitsNote() {
    // Cleared before the early return, so an old sentence doesn't stay when there is no text or no
    // router post any more.
    SheetParts::clear(bitsNote_);
    const auto text = sheet_->bitsText();
    const auto post = sheet_->routerPost();
    if (!text || !post) return;
    QWidget* parent = bitsNote_->parentWidget();
    if (post->writesBitChanges()) {
        auto* caption = exportCaption(*text, parent);
        caption->setObjectName("bitsText");
        bitsNote_->addWidget(caption);
        return;
    }
    QWidget* note = symbolNote("info.circle", *text, parent);
    // symbolNote must name its label "noteText", because the result is used without a test. The
    // new name matches the caption above, so the sentence is found as "bitsText" in either form.
    note->findChild<QLabel*>("noteText")->setObjectName("bitsText");
    bitsNote_->addWidget(note);
}

// Rebuilds the park rows from the stored settings: the switch, then the three positions, a travel
// warning if there is one, and the explanation. With parking off, a single caption stands in for
// all that follows the switch.
void ExportSheet::fillPark() {
    SheetParts::clear(parkRows_);
    QWidget* holder = parkBody_;
    const ToolChangeSettings& park = model_.exports.toolChangeSettings();
    auto* enabled = new QCheckBox("Park the bit where it's easy to change", holder);
    enabled->setObjectName("parkEnabled");
    // Set before the handler is connected. Otherwise ticking the box here would write the settings
    // and call fillPark from inside itself.
    enabled->setChecked(park.enabled);
    connect(enabled, &QCheckBox::toggled, this, [this](bool on) {
        // The whole settings are copied, changed in one place and stored again, so the positions
        // are kept while parking is off.
        ToolChangeSettings s = model_.exports.toolChangeSettings();
        s.enabled = on;
        model_.exports.setToolChangeSettings(s);
        fillPark();
    });
    parkRows_->addWidget(enabled);
    if (!park.enabled) {
        parkRows_->addWidget(exportCaption("Each file ends back at X0 Y0.", holder));
        return;
    }
    const bool inches = model_.document.project().job.units == Units::inches;
    using F = ExportSheetModel::ParkField;
    const std::pair<F, const char*> fields[] = {
        {F::x, "Across from the left edge"}, {F::y, "In from the front edge"}, {F::z, "Height above the material"}};
    auto* form = new QFormLayout;
    form->setSpacing(6);
    for (const auto& [field, title] : fields) {
        auto* row = new QWidget(holder);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* autoButton = new QToolButton(row);
        autoButton->setText("Auto");
        autoButton->setCheckable(true);
        autoButton->setChecked(sheet_->parkIsAuto(field));
        autoButton->setObjectName(QString("auto.%1").arg(static_cast<int>(field)));
        h->addWidget(autoButton);
        auto* value = new QDoubleSpinBox(row);
        value->setObjectName(QString("park.%1").arg(static_cast<int>(field)));
        // Set before the value, because the box rounds what it is given to its decimals: 12.346 mm
        // becomes 12.35. An inch is much longer than a millimetre, so inches get four places.
        value->setDecimals(inches ? 4 : 2);
        // Qt's own range for this box is 0 to 99.99 and would cut a position of 300 mm down to
        // 99.99. It is therefore widened before the value goes in, and to both sides of zero.
        value->setRange(-100000, 100000);
        value->setButtonSymbols(QAbstractSpinBox::NoButtons);
        value->setAlignment(Qt::AlignRight);
        value->setFixedWidth(70);
        value->setValue(sheet_->parkShown(field));
        // The secondary colour tells an automatic position from a typed one.
        if (sheet_->parkIsAuto(field))
            ViewStyle::tint(value, [](QPalette& p) { p.setColor(QPalette::Text, ViewStyle::secondary(p)); });
        h->addWidget(value);
        auto* unit = new QLabel(inches ? "in" : "mm", row);
        unit->setFixedWidth(24);
        h->addWidget(unit);
        h->addStretch(1);
        // The handlers run long after this loop has ended, so they keep their own copy of the
        // field and not a reference into the local array.
        const F f = field;
        connect(autoButton, &QToolButton::toggled, this, [this, f](bool on) {
            sheet_->setParkAuto(f, on);
            // fillPark clears the row this button sits in, so it waits until the button's signal
            // has returned.
            QTimer::singleShot(0, this, [this] { fillPark(); });
        });
        connect(value, &QDoubleSpinBox::editingFinished, this, [this, f, value] {
            // editingFinished also comes when the box merely loses the focus. A value equal to the
            // shown one is therefore not stored as typed, which would end the automatic setting.
            if (value->value() == sheet_->parkShown(f)) return;
            sheet_->setParkTyped(f, value->value());
            // Put off for the same reason as above: the rebuild removes the box that is sending
            // this signal.
            QTimer::singleShot(0, this, [this] { fillPark(); });
        });
        form->addRow(title, row);
    }
    auto* formHolder = new QWidget(holder);
    // form was made without a parent. This gives it to formHolder, and its rows become children of
    // formHolder too, so the whole form is one item in parkRows_.
    formHolder->setLayout(form);
    form->setContentsMargins(0, 0, 0, 0);
    parkRows_->addWidget(formHolder);
    // The travel comes from the chosen CNC's width and height. Without a machine there is nothing
    // to compare with, and no warning is shown.
    if (const auto router = model_.exports.jobRouterChoice().machine)
        if (const auto warning = park.travelWarning(model_.document.project().job, router->width, router->height))
            parkRows_->addWidget(new AdviceCard(AdviceTone::warning, "Beyond the machine's travel", qs(*warning),
                                                "arrow.up.left.and.arrow.down.right"));
    auto* explanation = exportCaption(sheet_->parkExplanation(), holder);
    explanation->setObjectName("parkExplanation");
    parkRows_->addWidget(explanation);
}

} // namespace quarn
