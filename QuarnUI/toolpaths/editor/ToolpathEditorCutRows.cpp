// The toolpath editor's rows for how a router bit cuts: feeds and speeds,
// the end mill that clears first, and the depth and pass rows.

#include <cmath>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/Project/ImportedMoves.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/ToolpathEditor/ToolpathEditorRules.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/PassSummary.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/CutSection/CutSectionModel.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/CutSectionView.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathEditorChecks.h"
#include "QuarnUI/toollibrary/ToolEditor.h"
#include "QuarnUI/toollibrary/ToolLibraryRules.h"
#include "QuarnUI/toollibrary/ToolSearchField.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolpaths/editor/EditorRowParts.h"
#include "QuarnUI/toolpaths/editor/ToolpathEditorSheet.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace R = ToolpathEditorRules;
using namespace EditorRowParts;

namespace {

// The colour is worked out from the palette ViewStyle::tint passes in, not fixed here, and the
// label wraps so that a long warning needn't widen the sheet.
QLabel* orangeWarning(const QString& text, QWidget* parent) {
    auto* label = new QLabel("\u26a0 " + text, parent);
    label->setWordWrap(true);
    ViewStyle::tint(label, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
    return label;
}

// Every kind other than "pocket" gets the V-bit wording, so a further kind that clears with an end
// mill but doesn't carve with a V-bit would need a text of its own here.
QString endMillDetail(const std::string& kind) {
    return kind == "pocket" ? QString("The end mill clears the pocket, then this toolpath's bit cleans up the walls and "
                                      "the corners the end mill can't reach. Each bit gets its own G-code file, end "
                                      "mill first.")
                            : QString("The end mill clears the wide flat floor, staying clear of the sloped walls, then "
                                      "the V-bit carves the walls and the corners. Each bit gets its own G-code file, "
                                      "end mill first.");
}

} // namespace

// A clearance tool in the draft isn't enough: the kind must also be one the area clearance
// strategy supports. passRows asks this before it adds the end mill's pass depth and summary, so a
// tool held while another kind is edited stays out of them.
bool ToolpathEditorSheet::endMillOn() const {
    return draft_.clearanceTool && AreaClearanceStrategy::supportedKinds.contains(draft_.spec.kind.rawValue);
}

// Looks the end mill up by id, because the draft holds its own copy whose numbers may have been
// edited. The result is empty when no end mill is chosen or the library has no tool with that id;
// endMillBiteRows then offers no reset and endMillFeedsChanged is false.
std::optional<Tool> ToolpathEditorSheet::endMillLibraryTool() const {
    if (!draft_.clearanceTool) return std::nullopt;
    for (const Tool& t : model_.stores().toolLibrary().tools())
        if (t.id == draft_.clearanceTool->id) return t;
    return std::nullopt;
}

// The depths come from the draft's copy of the end mill, not the library's, so a pass depth just
// typed counts. Without an end mill the list is empty.
std::vector<double> ToolpathEditorSheet::endMillPassDepths() const {
    if (!draft_.clearanceTool) return {};
    return AreaClearanceStrategy::passDepths(draft_.spec, *draft_.clearanceTool);
}

// Decides where the bit's pass depth is edited. When true, depthRows adds passRows, which holds
// the field; when false, bitFeedRows shows a plain one instead. Without a strategy it is false.
bool ToolpathEditorSheet::showsBite() const { return strategy_ && PassSummary::showsBite(*strategy_); }

// Feeds and speeds ---------------------------------------------------------------------

QWidget* ToolpathEditorSheet::resettable(ToolpathDefaults::Setting setting, const QString& recommendedText,
                                         QWidget* content) {
    // Wraps a finished setting row and puts a reset arrow after it when the draft differs from the
    // recommended value. The wrapper adopts the content, which is why callers build it without a
    // parent, and has no parent itself until the caller places it.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    content->setParent(row);
    h->addWidget(content, 1);
    // An empty recommendation means there is nothing to go back to, so no arrow is made whatever
    // the draft holds.
    const auto recommended =
        ToolpathDefaults::recommended(setting, draft_.spec, libraryTool(), model_.document().project().job);
    if (recommended && R::differs(ToolpathDefaults::value(setting, draft_.spec), *recommended)) {
        auto* reset = new QToolButton(row);
        reset->setObjectName(QString("editor.reset.") + QString::fromUtf8(ToolpathDefaults::rawValue(setting).data()));
        reset->setAutoRaise(true);
        reset->setIcon(ViewStyle::symbol("arrow.uturn.backward", palette().color(QPalette::WindowText)));
        reset->setToolTip("Reset to recommended: " + recommendedText);
        // Nothing but the setting is captured. The draft, the library's bit and the job are read
        // again at the click, so the reset follows what they hold then, and the rebuild tests anew
        // whether the arrow is needed.
        connect(reset, &QToolButton::clicked, this, [this, setting] {
            ToolpathDefaults::reset(setting, draft_.spec, libraryTool(), model_.document().project().job);
            rebuildSoon();
        });
        h->addWidget(reset);
    }
    return row;
}

// One builder serves both bits, so their fields stay alike. Call it with endMill true only while
// the draft has a clearance tool, since the fields read and write straight through it.
QWidget* ToolpathEditorSheet::bitFeedRows(bool endMill) {
    QWidget* stack = rowStack(nullptr);
    const Units units = model_.document().project().job.units;
    const auto touch = [this] { touched(); };
    // Through the draft each time: a rebuild may have replaced the bit.
    const auto bit = [this, endMill]() -> Tool& { return endMill ? *draft_.clearanceTool : draft_.spec.tool; };
    const QString prefix = endMill ? "End mill " : "";
    // When the strategy shows its pass depth among the depth rows, the field is left out here so
    // that the same number isn't offered twice.
    if (!showsBite())
        addRow(stack, titledRow("Pass depth",
                                makeLengthField(prefix + "Pass depth", {[bit] { return bit().stepdown; },
                                                                        [bit, touch](double v) { bit().stepdown = v; touch(); }},
                                                units),
                                stack));
    // The end mill's stepover is shown whatever the strategy says, as it belongs to the clearing
    // cut. For the toolpath's own bit the field goes away only when a known strategy says it has
    // no use for it.
    if (endMill || !strategy_ || strategy_->usesBitStepover()) {
        // Only what the strategy cuts with is taken, so the field shows what is cut.
        const ToolpathStrategy::StepoverRange range =
            endMill ? ToolpathStrategy::clearingStepover : R::bitStepover(strategy_.get());
        auto* field = new CommittingNumberField(
            prefix + "Stepover",
            {[bit] { return bit().stepover * 100; },
             [bit, touch, range](double v) {
                 // The field works in percent and the tool in a fraction: 40 typed becomes 0.4,
                 // which is then held to the range before it is stored.
                 bit().stepover = range.held(v / 100);
                 touch();
             }},
            1);
        QWidget* line = titledRow("Stepover", fieldWithUnit(field, "%", 0), nullptr);
        if (endMill) {
            addRow(stack, line);
        } else {
            // The tooltip quotes the library's stepover, so 0.4 reads as "40% (the bit's)". A bit
            // that isn't in the library falls back to the draft's own value. The end mill's
            // stepover gets no arrow and is reset with its feeds below.
            const std::optional<Tool> library = libraryTool();
            const double s = library ? library->stepover : bit().stepover;
            addRow(stack, resettable(ToolpathDefaults::Setting::stepover,
                                     QString("%1% (the bit's)").arg(std::llround(100 * s)), line));
        }
    }
    auto* rpm = new CommittingNumberField(
        prefix + "Spindle speed",
        {[bit] { return double(bit().spindleRPM); },
         [bit, touch](double v) {
             // Spindle speed is stored as a whole number and can't go below zero: 17999.6 becomes
             // 18000 and -5 becomes 0.
             bit().spindleRPM = static_cast<std::int64_t>(std::llround(std::max(v, 0.0)));
             touch();
         }},
        0);
    addRow(stack, titledRow("Spindle speed", fieldWithUnit(rpm, "RPM", 52), stack));
    addRow(stack, titledRow("Feed rate",
                            makeFeedField(prefix + "Feed rate", {[bit] { return bit().feedRate; },
                                                                 [bit, touch](double v) { bit().feedRate = v; touch(); }},
                                          units),
                            stack));
    addRow(stack, titledRow("Plunge rate",
                            makeFeedField(prefix + "Plunge rate", {[bit] { return bit().plungeRate; },
                                                                   [bit, touch](double v) { bit().plungeRate = v; touch(); }},
                                          units),
                            stack));
    auto* reset = new QPushButton(buttonText("Reset feeds & speeds to the Tool Library's values"), stack);
    reset->setObjectName(endMill ? "editor.resetEndMillFeeds" : "editor.resetFeeds");
    reset->setFlat(true);
    // Push buttons in a dialog are auto-default in Qt, so Enter in a number field could press one
    // of them. The buttons in these rows turn that off.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, [this, endMill] {
        if (endMill) {
            resetEndMillFeeds();
        } else {
            // Resets setting by setting over the same bitFeeds() list that feedsChanged() tests,
            // so the button and the test agree on what counts as a feed.
            for (ToolpathDefaults::Setting s : ToolpathDefaults::bitFeeds())
                ToolpathDefaults::reset(s, draft_.spec, libraryTool(), model_.document().project().job);
        }
        rebuildSoon();
    });
    (endMill ? endMillFeedsReset_ : feedsReset_) = reset;
    addRow(stack, reset);
    // An empty place under the fields for the speed warning. It is kept in a member, so a card can
    // be put in or taken out while the fields, and the cursor in them, stay put.
    auto* holder = new QWidget(stack);
    holder->setObjectName(endMill ? "editor.endMillSpeedCard" : "editor.speedCard");
    auto* hv = new QVBoxLayout(holder);
    hv->setContentsMargins(0, 0, 0, 0);
    (endMill ? endMillSpeedCardHolder_ : speedCardHolder_) = holder;
    addRow(stack, holder);
    return stack;
}

// True as soon as one of the bit's feed settings differs from its default. The library's bit is
// looked up once, before the loop.
bool ToolpathEditorSheet::feedsChanged() const {
    const std::optional<Tool> library = libraryTool();
    for (ToolpathDefaults::Setting s : ToolpathDefaults::bitFeeds())
        if (ToolpathDefaults::isChanged(s, draft_.spec, library, model_.document().project().job)) return true;
    return false;
}

// Without an end mill, or with one the library doesn't know, there is nothing to compare with and
// the answer is false.
bool ToolpathEditorSheet::endMillFeedsChanged() const {
    const std::optional<Tool> library = endMillLibraryTool();
    return draft_.clearanceTool && library && ToolpathDefaults::feedsChanged(*draft_.clearanceTool, library);
}

// Keeps the chosen end mill and resets its feeds from the library tool with the same id. It does
// not ask for a rebuild itself; the button that calls it does so afterwards.
void ToolpathEditorSheet::resetEndMillFeeds() {
    if (!draft_.clearanceTool) return;
    Tool copy = *draft_.clearanceTool;
    ToolpathDefaults::resetFeeds(copy, endMillLibraryTool());
    draft_.clearanceTool = copy;
}

// Returns the card that warns of feeds above the machine's limits, or null when there is nothing
// to warn about, so callers must test the result. The card has no parent yet, and whoever asked
// for it has to place it.
QWidget* ToolpathEditorSheet::speedCard(bool endMill) {
    if (endMill && !draft_.clearanceTool) return nullptr;
    // The end mill is judged as the toolpath with the end mill in its place.
    const auto specOf = [this, endMill] {
        // Works on a copy, so putting the end mill in the bit's place never touches the draft. It
        // is called afresh for each check and edit, and so sees the latest typed numbers.
        ToolpathSpec s = draft_.spec;
        if (endMill) s.tool = *draft_.clearanceTool;
        return s;
    };
    const auto check = model_.toolpaths().cncSpeedCheck(specOf());
    // A check can come back with neither limit set, which means neither speed is too high, and
    // then no card is made.
    if (!check || (!check->feedLimit && !check->plungeLimit)) return nullptr;
    const Units units = model_.document().project().job.units;
    const auto machine = JobOutputMachines::routerChoice(model_.exports().exportContext()).machine;
    // The name stays empty when no machine is chosen, and the headline and message are made from
    // that empty name.
    const std::string cnc = machine ? machine->name : std::string();
    auto* actions = rowStack(nullptr, 8);
    // Every button on the card changes the draft through here. The edit runs on a fresh spec and
    // the tool alone is copied back, into the end mill or the bit, so anything else an edit did to
    // the spec would be lost.
    const auto write = [this, endMill, specOf](const std::function<void(ToolpathSpec&)>& edit) {
        ToolpathSpec s = specOf();
        edit(s);
        (endMill ? *draft_.clearanceTool : draft_.spec.tool) = s.tool;
        rebuildSoon();
    };
    // Builds the controls for one limit: a button that takes the suggested speed, and a field with
    // Apply for a speed of one's own. It runs once for the feed and once for the plunge, so a card
    // can hold both.
    const auto pair = [this, actions, units, write, endMill](double limit, bool plunge) {
        const double rec = CNCSpeedCheck::recommended(limit, units);
        // Becomes the tail of the object names, as in "editor.use.feed" or
        // "editor.use.endMill.plunge", so the two lines, and the cards of both bits, can be told
        // apart.
        const QString which = QString(endMill ? "endMill." : "") + (plunge ? "plunge" : "feed");
        // The suggestion on a line of its own and the typed speed under it, so
        // the card wraps within the sheet's width.
        auto* line = new QWidget(actions);
        auto* lines = new QVBoxLayout(line);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        auto* use = new QPushButton(
            rowText(plunge ? CNCSpeedCheck::usePlunge(rec, units) : CNCSpeedCheck::useFeed(rec, units)), line);
        use->setObjectName("editor.use." + which);
        use->setAutoDefault(false);
        // The suggestion is captured by value, because pair has returned long before the click.
        connect(use, &QPushButton::clicked, this, [write, rec, plunge] {
            write([rec, plunge](ToolpathSpec& s) {
                if (plunge) CNCSpeedCheck::capPlunge(s, rec);
                else CNCSpeedCheck::capFeed(s, rec);
            });
        });
        lines->addWidget(use, 0, Qt::AlignLeft);
        auto* h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        lines->addLayout(h);
        // The typed speed, in the job's units, starts at the suggestion.
        auto typed = std::make_shared<double>(units.shown(rec, 1));
        // The number is shared by the field and the Apply handler and outlives this call, hence
        // the shared pointer. Typing changes it alone; the draft isn't touched until Apply or
        // Enter.
        auto* field = new CommittingNumberField("Speed", {[typed] { return *typed; }, [typed](double v) { *typed = v; }},
                                                1, false, line);
        field->setObjectName("editor.typed." + which);
        field->setFixedWidth(72);
        h->addWidget(field);
        h->addWidget(makeUnitText(rowText(std::string(units.feedAbbreviation())), 0, line));
        auto* apply = new QPushButton(CNCSpeedCheck::labels::apply, line);
        apply->setObjectName("editor.apply." + which);
        apply->setAutoDefault(false);
        const auto run = [write, typed, units, limit, plunge, field] {
            // Commits the text still being edited into the shared number first. Without this,
            // Enter could apply the speed from before the last keystrokes.
            field->state().commit();
            // Capturing by reference is sound here because write runs the edit before it returns.
            // The typed value goes along with the units, since it is in the job's units, and with
            // the machine's limit.
            write([&](ToolpathSpec& s) {
                if (plunge) CNCSpeedCheck::applyPlunge(s, *typed, units, limit);
                else CNCSpeedCheck::applyFeed(s, *typed, units, limit);
            });
        };
        connect(apply, &QPushButton::clicked, this, run);
        connect(field, &QLineEdit::returnPressed, this, run);
        h->addWidget(apply);
        h->addStretch(1);
        actions->layout()->addWidget(line);
    };
    // The card shows a line for each speed that is over its limit, the feed above the plunge.
    if (check->feedLimit) pair(*check->feedLimit, false);
    if (check->plungeLimit) pair(*check->plungeLimit, true);
    // The message is made from the same swapped spec as the check, so for the end mill it quotes
    // the end mill's speeds and not the bit's.
    const auto message = CNCSpeedCheck::message(*check, specOf(), cnc, units);
    auto* card = new AdviceCard(AdviceTone::warning, rowText(CNCSpeedCheck::headline(cnc)),
                                rowText(message.value_or("")), QString("gauge"), std::nullopt, actions);
    card->setObjectName(endMill ? "editor.endMillSpeedWarning" : "editor.speedWarning");
    return card;
}

// End mill -----------------------------------------------------------------------------

QWidget* ToolpathEditorSheet::endMillSwitch() {
    // The switch has no state of its own: it is on exactly when the draft holds a clearance tool.
    // Both endMillOffRows and endMillRows use it, and flipping it asks for a rebuild that can swap
    // one for the other.
    QCheckBox* box = switchRow("Clear the bulk first with a bigger end mill", draft_.clearanceTool.has_value(),
                               [this](bool on) {
                                   if (!on) {
                                       // Switching off drops the tool with everything typed for
                                       // it. Switching on again starts from the first candidate,
                                       // not from the end mill used before.
                                       draft_.clearanceTool.reset();
                                   } else {
                                       const auto candidates = Toolpaths::clearanceCandidates(
                                           model_.stores().bitChoices(allMaterials_));
                                       // The first candidate from the bit choices is taken. When
                                       // there is none, the first built-in default stands in, so
                                       // switching on leaves the draft with a tool in every case.
                                       draft_.clearanceTool =
                                           candidates.empty() ? Tool::defaults().front() : candidates.front();
                                   }
                                   rebuildSoon();
                               },
                               nullptr);
    box->setObjectName("editor.endMillSwitch");
    return box;
}

// What stands here while no end mill is used: the switch and a caption on what it would do. The
// wording depends on the kind, as a pocket is finished by this bit and other kinds by the V-bit.
QWidget* ToolpathEditorSheet::endMillOffRows() {
    QWidget* stack = rowStack(nullptr, 2);
    addRow(stack, endMillSwitch());
    const bool pocket = draft_.spec.kind.rawValue == "pocket";
    addRow(stack, makeFormCaption(pocket ? "The end mill clears the pocket first; this bit cleans up the walls and corners."
                                         : "The end mill clears the wide flat floor first; the V-bit carves the walls.",
                                  endMillDetail(draft_.spec.kind.rawValue), stack));
    return stack;
}

// The end mill's block while it is in use: switch, picture and name, and a search to change it.
// Its pass depth and speeds are built elsewhere, by endMillBiteRows and bitFeedRows.
QWidget* ToolpathEditorSheet::endMillRows() {
    QWidget* stack = rowStack(nullptr);
    QWidget* top = rowStack(stack, 2);
    addRow(top, endMillSwitch());
    addRow(top, makeFormCaption("Cuts first: clears the bulk.", endMillDetail(draft_.spec.kind.rawValue), top));
    addRow(stack, top);
    // Without a tool the switch and caption are all there is to show; the code below reads the
    // tool unchecked.
    if (!draft_.clearanceTool) return stack;
    // A reference into the draft, for use while the rows are built. The handlers below don't
    // capture it, because picking another end mill replaces the tool it refers to.
    const Tool& mill = *draft_.clearanceTool;
    const Units units = model_.document().project().job.units;
    auto* header = new QWidget(stack);
    header->setObjectName("editor.endMillHeader");
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* profile = new ToolProfileView(header);
    profile->setTool(mill);
    profile->setFixedSize(48, 56);
    h->addWidget(profile);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    // The label has the short name and the tooltip the full one. Both pass through OutsideText,
    // since tool names are text from outside the program.
    auto* name = new QLabel(OutsideText::name(ToolNaming::shortName(mill)).text(), header);
    name->setObjectName("editor.endMillName");
    name->setToolTip(OutsideText::name(mill.name).text());
    lines->addWidget(name);
    QLabel* detail = InspectorStyle::secondaryText(OutsideText::line(ToolLibraryRules::detail(mill, units)).text(), true, header);
    lines->addWidget(detail);
    h->addLayout(lines, 1);
    // Joins name and details on the header itself, so a screen reader can give them as one item.
    header->setAccessibleName(name->text() + ", " + detail->text());
    addRow(stack, header);
    auto* search = new ToolSearchField("Change end mill: type a name or size", stack);
    search->setObjectName("editor.endMillSearch");
    search->setUnits(units);
    // The search gets its own list, taken when the rows are built, and the filter lets nothing but
    // end mills through. A tool added to the library later appears after the next rebuild.
    search->setTools(std::make_shared<const std::vector<Tool>>(model_.stores().bitChoices(allMaterials_)),
                     [](const Tool& t) { return t.type == ToolType::endMill; });
    search->onPick = [this](const Tool& t) {
        // The whole library tool is copied into the draft, so feeds and pass depth typed for the
        // former end mill are replaced along with it.
        draft_.clearanceTool = t;
        rebuildSoon();
    };
    // As the bit's search: what is typed outlives a rebuild of the rows.
    if (!endMillQuery_.isEmpty()) search->setText(endMillQuery_);
    // Stores each change of the text, since the search field itself is thrown away with the rows.
    search->onTextChanged = [this](const QString& text) { endMillQuery_ = text; };
    addRow(stack, search);
    return stack;
}

// The end mill's pass depth with its own reset arrow. passCount is the number set for the
// toolpath, 0 meaning automatic. Without an end mill the stack comes back empty.
QWidget* ToolpathEditorSheet::endMillBiteRows(std::int64_t passCount) {
    QWidget* stack = rowStack(nullptr, 2);
    if (!draft_.clearanceTool) return stack;
    const Units units = model_.document().project().job.units;
    // In a pocket a set number of passes also governs the end mill, so its pass depth has no
    // effect. For other kinds the field stays in use whatever the count: 3 passes disable it for a
    // pocket but not for a V-carve.
    const bool idle = passCount >= 1 && draft_.spec.kind.rawValue == "pocket";
    const auto touch = [this] { touched(); };
    QWidget* field = makeLengthField(rowText(std::string(PassSummary::endMillBiteLabel)),
                                     {[this] { return draft_.clearanceTool->stepdown; },
                                      [this, touch](double v) {
                                          draft_.clearanceTool->stepdown = v;
                                          touch();
                                      }},
                                     units);
    QWidget* row = titledRow(rowText(std::string(PassSummary::endMillBiteLabel)), field, stack);
    // The arrow needs a library tool to go back to and a real difference. The 1e-9 keeps rounding
    // in the last digits from counting as one. The recommendation is simply the library's pass
    // depth, so resettable() and its settings aren't used here.
    if (const auto library = endMillLibraryTool();
        library && std::abs(draft_.clearanceTool->stepdown - library->stepdown) > 1e-9) {
        auto* reset = new QToolButton(row);
        reset->setObjectName("editor.reset.endMillStepdown");
        reset->setAutoRaise(true);
        reset->setIcon(ViewStyle::symbol("arrow.uturn.backward", palette().color(QPalette::WindowText)));
        reset->setToolTip("Reset to recommended: " + lengthWithUnit(library->stepdown, units));
        // Copied out because the library tool is a local that is gone by the time of the click.
        const double to = library->stepdown;
        connect(reset, &QToolButton::clicked, this, [this, to] {
            draft_.clearanceTool->stepdown = to;
            rebuildSoon();
        });
        row->layout()->addWidget(reset);
    }
    // Comes after the arrow is added, so that field and arrow are disabled together.
    row->setEnabled(!idle);
    addRow(stack, row);
    // Says why the row is disabled, using the depths the end mill will really cut.
    if (idle)
        addRow(stack, makeFormCaption(rowText(PassSummary::notUsedCaption(draft_.spec.startDepth, endMillPassDepths(), units)),
                                      std::nullopt, stack));
    return stack;
}

// Depths -----------------------------------------------------------------------------

QWidget* ToolpathEditorSheet::overrunCard(std::function<void()> fixIt) {
    // The warning that the cut goes through the material. What the button does is up to the
    // caller: depthRows sets the cut depth, importedDepthRows lifts the whole program. The rebuild
    // afterwards is the same for both.
    auto* fix = new QPushButton("Set depth to material thickness");
    fix->setObjectName("editor.setDepthToThickness");
    fix->setAutoDefault(false);
    connect(fix, &QPushButton::clicked, this, [this, fixIt = std::move(fixIt)] {
        fixIt();
        rebuildSoon();
    });
    // The message follows the numbers as they are typed (refreshDerived).
    auto* card = new AdviceCard(AdviceTone::danger, "Deeper than the material", " ", QString(), std::nullopt, fix);
    card->setObjectName("editor.overrun");
    // Kept so the card can be updated later without building the rows again; each new build points
    // this at its own card.
    overrunCard_ = card;
    return card;
}

// A V-carve's depths come from the checks object and may not be there yet; passRows then says that
// it is counting. Other kinds are worked out on the spot from the draft.
std::optional<std::vector<double>> ToolpathEditorSheet::currentPassDepths() const {
    if (draft_.spec.kind.rawValue == "vcarve") return checks_->passDepths();
    return ToolpathDefaults::passDepths(draft_.spec, model_.document().project());
}

// Puts together the section drawing, the depth fields the strategy has a use for, the overrun card
// and the pass rows. It reads the strategy's features to choose the fields, and the kind to choose
// the drawing.
QWidget* ToolpathEditorSheet::depthRows() {
    QWidget* stack = rowStack(nullptr);
    // A reference into the draft that the field handlers below capture, so typing goes straight
    // into the draft. It must stay a reference: a local copy would be gone when the handlers run.
    ToolpathSpec& spec = draft_.spec;
    const JobSetup& job = model_.document().project().job;
    const Units units = job.units;
    const SpecFeatures f = R::features(strategy_.get());
    const std::string& kind = spec.kind.rawValue;
    const std::optional<std::vector<double>> depths = currentPassDepths();

    std::optional<CutSectionModel::Kind> diagram;
    if (kind == "profile") diagram = CutSectionModel::Kind::profile;
    else if (kind == "pocket") diagram = CutSectionModel::Kind::pocket;
    else if (kind == "drill") diagram = CutSectionModel::Kind::drill;
    else if (kind == "vcarve") diagram = CutSectionModel::Kind::vcarve;
    else if (kind == CutSectionModel::helicalBoreKind) diagram = CutSectionModel::Kind::helix;
    // Kinds that match none of the names above get no drawing, but their depth fields still
    // follow.
    if (diagram) {
        CutSectionModel m = CutSectionModel::make(*diagram, job.thickness, spec.startDepth, spec.cutDepth, spec.tool, units);
        if (*diagram == CutSectionModel::Kind::profile) {
            m.side = spec.side;
            m.leaveOnWall = spec.parameters.doubleValue(ProfileStrategy::allowance);
            // The cleanup amount is filled in only when the final cut is on, because the parameter
            // can hold a number while its switch is off.
            if (spec.parameters.boolValue(ProfileStrategy::finalCut))
                m.cleanup = spec.parameters.doubleValue(ProfileStrategy::finalCutAmount);
            // The drawing shows one kind of bottom, and a skin left in place wins over a thin last
            // pass when both are switched on.
            if (spec.parameters.boolValue(ProfileStrategy::leaveSkin)) {
                m.bottom = CutSectionModel::Bottom::leaveSkin;
                m.bottomThickness = spec.parameters.doubleValue(ProfileStrategy::skinThickness);
            } else if (spec.parameters.boolValue(ProfileStrategy::lastLayer)) {
                m.bottom = CutSectionModel::Bottom::thinLastPass;
                m.bottomThickness = spec.parameters.doubleValue(ProfileStrategy::lastLayerThickness);
            }
            m.tabs = spec.tabs.enabled;
            m.tabThickness = spec.tabs.thickness;
        } else if (*diagram == CutSectionModel::Kind::pocket) {
            m.stepover = spec.tool.stepover;
            // Zero means no separate last stepover, so the drawing's field is left as it was.
            const double last = spec.parameters.doubleValue(PocketStrategy::finalStepover);
            if (last > 0) m.lastPassStepover = last;
        } else if (*diagram == CutSectionModel::Kind::drill) {
            if (spec.peckDepth > 0) m.peckDepth = spec.peckDepth;
        } else if (*diagram == CutSectionModel::Kind::vcarve) {
            // For a V-carve the cut depth is the flat depth, where 0 means off. The drawing
            // therefore takes its cut depth from the bit's full depth, and the flat depth goes in
            // separately.
            const double full = VCarveStrategy::fullDepth(spec.tool, job);
            m.cutDepth = full;
            // A flat floor can't lie deeper than the bit's cone. With a diameter of 12 and vTan()
            // of 1 the cone is 12 / 2 / 1 = 6 deep, so a cut depth of 8 is drawn at 6 and one of 4
            // stays at 4.
            if (spec.cutDepth > 0) m.flatDepth = std::min(spec.cutDepth, spec.tool.diameter / 2 / spec.tool.vTan());
        }
        // Depths that aren't known yet give an empty list, so the drawing appears at once and
        // without passes.
        if (showsBite()) m.passDepths = depths.value_or(std::vector<double>{});
        auto* view = new CutSectionView(m, stack);
        view->setObjectName("editor.cutSection");
        addRow(stack, view);
    }
    const auto touch = [this] { touched(); };
    // The features decide whether a field is there at all. A kind without a start or cut depth
    // shows no disabled field for it.
    if (f.contains(SpecFeatures::startDepth))
        addRow(stack, titledRow("Start depth",
                                makeLengthField("Start depth", {[&spec] { return spec.startDepth; },
                                                                [&spec, touch](double v) { spec.startDepth = v; touch(); }},
                                                units),
                                stack));
    if (f.contains(SpecFeatures::cutDepth))
        addRow(stack, titledRow("Cut depth",
                                makeLengthField("Cut depth", {[&spec] { return spec.cutDepth; },
                                                              [&spec, touch](double v) { spec.cutDepth = v; touch(); }},
                                                units),
                                stack));
    // Added for every kind that comes through here. The thickness is read at the click, so a
    // change to the job in the meantime is taken into account.
    addRow(stack, overrunCard([this] { draft_.spec.cutDepth = model_.document().project().job.thickness; }));

    if (f.contains(SpecFeatures::flatDepth)) {
        const double full = VCarveStrategy::fullDepth(spec.tool, job);
        // The deepest sensible flat depth: neither through the material nor past the bit's full
        // depth. With 18 mm material and a full depth of 6 it is 6; with 3 mm material it is 3.
        const double cap = std::min(job.thickness, full);
        QCheckBox* flat = switchRow("Flat depth", spec.cutDepth > 0, [this, cap](bool on) {
            // The switch and the number share one value. On starts at the cap and off writes 0, so
            // the depth typed before is not kept.
            draft_.spec.cutDepth = on ? cap : 0;
            rebuildSoon();
        }, stack);
        flat->setObjectName("editor.flatDepth");
        addRow(stack, flat);
        if (spec.cutDepth > 0) {
            QWidget* field = titledRow("Flat depth",
                                       makeLengthField("Flat depth", {[&spec] { return spec.cutDepth; },
                                                                      [&spec, touch](double v) { spec.cutDepth = v; touch(); }},
                                                       units),
                                       nullptr);
            // The recommended text is the same cap that switching on fills in.
            addRow(stack, resettable(ToolpathDefaults::Setting::flatDepth, lengthWithUnit(cap, units), field));
            addRow(stack, makeFormCaption(
                              "Wide areas stop here with a flat bottom. Full depth for this bit: " +
                                  lengthWithUnit(full, units) + ".",
                              QString("A V-bit sinks until it touches both edges, so narrow areas carve shallower on "
                                      "their own. Wider areas stop at this depth with a flat bottom."),
                              stack));
        } else {
            addRow(stack, makeFormCaption("Off: wide areas stop at the bit's full depth (" + lengthWithUnit(full, units) +
                                              ") with a flat bottom.",
                                          QString("Everything narrower than the bit's full width comes to a point."),
                                          stack));
        }
    }
    // Comes last, and only for strategies that cut by a pass depth; for the others bitFeedRows has
    // the field.
    if (showsBite()) addRow(stack, passRows());
    return stack;
}

// How the depth is split into passes: the pass depth, an optional fixed number of passes that
// overrules it, and a summary of the result. The count is stored as a parameter, with 0 standing
// for automatic.
QWidget* ToolpathEditorSheet::passRows() {
    QWidget* stack = rowStack(nullptr);
    ToolpathSpec& spec = draft_.spec;
    const Units units = model_.document().project().job.units;
    const std::string countKey = ToolpathGenerator::passCountParameter().key;
    const bool declaresCount = R::parameterKeys(strategy_.get()).contains(countKey);
    // A strategy that doesn't declare the parameter counts as automatic even if the spec holds a
    // number for it, and a negative number counts as 0.
    const std::int64_t count = declaresCount ? std::max<std::int64_t>(spec.parameters.integer(countKey, 0), 0) : 0;
    const std::string& kind = spec.kind.rawValue;
    // A V-carve's passes are measured from the material top, so its start depth is left out of the
    // summary.
    const double start = kind == "vcarve" ? 0 : spec.startDepth;
    const std::optional<std::vector<double>> depths = currentPassDepths();
    const auto touch = [this] { touched(); };

    QWidget* bite = rowStack(stack, 2);
    const std::optional<Tool> library = libraryTool();
    QWidget* biteRow = resettable(
        ToolpathDefaults::Setting::stepdown, library ? lengthWithUnit(library->stepdown, units) : QString(),
        titledRow(rowText(std::string(PassSummary::biteLabel)),
                  makeLengthField(rowText(std::string(PassSummary::biteLabel)),
                                  {[&spec] { return spec.tool.stepdown; },
                                   [&spec, touch](double v) { spec.tool.stepdown = v; touch(); }},
                                  units),
                  nullptr));
    // With a set count the passes are equal shares of the depth, so the pass depth isn't used. It
    // stays visible but can't be edited.
    biteRow->setEnabled(count < 1);
    addRow(bite, biteRow);
    QString caption;
    // Three cases: automatic explains the pass depth, a set count with known depths says what is
    // cut instead, and a set count whose depths aren't known yet falls back to the bare number,
    // such as "3 equal passes".
    if (count < 1) caption = rowText(std::string(PassSummary::biteCaption));
    else if (depths) caption = rowText(PassSummary::notUsedCaption(start, *depths, units));
    else caption = QString("Not used: %1 equal %2.").arg(count).arg(count == 1 ? "pass" : "passes");
    QWidget* biteCaption = makeFormCaption(caption, std::nullopt, bite);
    biteCaption->setObjectName("editor.biteCaption");
    addRow(bite, biteCaption);
    addRow(stack, bite);

    // The end mill's row gets the same count, since that decides whether its pass depth is in use.
    if (endMillOn()) addRow(stack, endMillBiteRows(count));
    if (declaresCount) {
        QWidget* picker = segmentedRow("Number of passes", {"Auto", "Set"}, count > 0 ? 1 : 0,
                                       [this, countKey, depths](int i) {
                                           // Switching to "Set" starts from the passes cut now, so
                                           // little changes at first: 5 automatic passes become 5.
                                           // A single pass or unknown depths start at 2. "Auto"
                                           // stores 0.
                                           const std::int64_t m = depths ? std::int64_t(depths->size()) : 0;
                                           draft_.spec.parameters.set(countKey, i == 1 ? std::max<std::int64_t>(2, m)
                                                                                       : std::int64_t(0));
                                           rebuildSoon();
                                       },
                                       nullptr);
        addRow(stack, resettable(ToolpathDefaults::Setting::passCount, "Auto", picker));
        // The stepper appears only once a count is set, since 0 is below its range of 1 to 100.
        if (count >= 1) {
            auto* passes = new StepperRow(
                "Passes", [this, countKey] { return int(draft_.spec.parameters.integer(countKey, 1)); },
                [this, countKey](int v) {
                    // Clamped again on the way in, so the stepper can't store a 0, which would
                    // switch back to automatic.
                    draft_.spec.parameters.set(countKey, std::int64_t(std::clamp(v, 1, 100)));
                    rebuildSoon();
                },
                1, 100, 1, std::nullopt, stack);
            passes->setObjectName("editor.passes");
            addRow(stack, passes);
        }
    }

    // The pass summary.
    const QString prefix = endMillOn() ? rowText(std::string(PassSummary::thisBitPrefix)) : QString();
    // With two bits each gets a summary line of its own: the end mill's here, as it cuts first,
    // and this bit's below with a prefix to tell them apart.
    if (endMillOn() && draft_.clearanceTool) {
        // The end mill starts at the toolpath's start depth in a pocket and at the material top
        // for other kinds.
        const double s = kind == "pocket" ? spec.startDepth : 0;
        const std::vector<double> e = endMillPassDepths();
        QLabel* line = InspectorStyle::secondaryText(
            rowText(std::string(PassSummary::endMillPrefix) + PassSummary::line(s, e, units)), false, stack);
        line->setObjectName("editor.endMillPassSummary");
        line->setWordWrap(true);
        addRow(stack, line);
        // Can happen with a set count, which ignores the pass depth: 12 mm in 2 passes is 6 mm
        // each, too much for a pass depth of 3. The 1e-6 keeps rounding from raising the warning
        // when the two are equal.
        if (PassSummary::deepest(s, e) > draft_.clearanceTool->stepdown + 1e-6)
            addRow(stack, orangeWarning("Each end mill pass is deeper than its pass depth (" +
                                            lengthWithUnit(draft_.clearanceTool->stepdown, units) +
                                            "). Use more passes, or check the end mill can take it.",
                                        stack));
    }
    QLabel* summary = InspectorStyle::secondaryText(QString(), kind != "profile" && !depths, stack);
    summary->setObjectName("editor.passSummary");
    summary->setWordWrap(true);
    // A profile has its own summary made from the whole spec, so it neither waits for the depths
    // nor takes the prefix. Other kinds say that they are counting until the depths are there.
    if (kind == "profile") summary->setText(rowText(ProfileStrategy::passSummary(spec, units)));
    else if (!depths) summary->setText(prefix + "Counting passes\u2026");
    else summary->setText(prefix + rowText(PassSummary::line(start, *depths, units)));
    addRow(stack, summary);
    // The same test as for the end mill, against this bit's pass depth. Profiles are left out, and
    // so is a toolpath whose depths aren't known yet.
    if (kind != "profile" && depths && PassSummary::deepest(start, *depths) > spec.tool.stepdown + 1e-6)
        addRow(stack, orangeWarning("Each pass is deeper than the bit's pass depth (" +
                                        lengthWithUnit(spec.tool.stepdown, units) +
                                        "). Use more passes, or check the bit can take it.",
                                    stack));
    return stack;
}

} // namespace quarn

namespace quarn {

using namespace EditorRowParts;

// Carved models and imported moves -------------------------------------------------------

std::vector<PlacedModel> ToolpathEditorSheet::carvedModels() const {
    // The kinds that carve placed models; for all others the list is empty. The models come back
    // as copies, with the depth the project has and not one typed in this sheet.
    const std::string& kind = draft_.spec.kind.rawValue;
    if (kind != "3d-rough" && kind != "3d-finish" && kind != "3d-detail") return {};
    std::vector<PlacedModel> models;
    // Follows the order of the toolpath's own ids. An id that is no model of the project is
    // skipped without a word.
    for (const Uuid& id : draft_.spec.pathIDs)
        if (auto m = model_.document().project().model(id)) models.push_back(std::move(*m));
    return models;
}

// Judges the proportions at the depth typed in the sheet. The depth is set in a copy of the whole
// project, so the open document doesn't change while the user is still editing.
std::optional<std::string> ToolpathEditorSheet::carveProportionNote(const PlacedModel& model) const {
    Project scratch = model_.document().project();
    if (const auto depth = draft_.modelDepths.find(model.id); depth != draft_.modelDepths.end())
        scratch.setModelCarveDepth(model.id, depth->second);
    // Looks the model up again in the copy, because the one passed in still has its old depth.
    for (const PlacedModel& m : *scratch.models)
        if (m.id == model.id) return scratch.modelProportionNote(m);
    return std::nullopt;
}

// One group per carved model: depth field, caption, a note on proportions if there is one, and a
// card when the relief goes through the material.
QWidget* ToolpathEditorSheet::carveDepthRows() {
    QWidget* stack = rowStack(nullptr);
    const JobSetup& job = model_.document().project().job;
    const Units units = job.units;
    const std::vector<PlacedModel> models = carvedModels();
    const auto touch = [this] { touched(); };
    for (const PlacedModel& m : models) {
        const Uuid id = m.id;
        // Id and depth are copied for the handlers, as the list of models is a local that ends
        // with this method.
        const double own = m.depth;
        // The draft's map holds only depths that were changed here; a model without an entry shows
        // its own. The field and the overrun test below both read through this.
        const auto depth = [this, id, own] {
            const auto found = draft_.modelDepths.find(id);
            return found == draft_.modelDepths.end() ? own : found->second;
        };
        QWidget* group = rowStack(stack, 2);
        // With several models each field needs the model's name to be told apart. The name is
        // isolated so that right-to-left text in it can't reorder the title.
        const QString title = models.size() == 1 ? QString("Carve depth") : "Carve depth: " + OutsideText::name(m.name).isolated();
        addRow(group, titledRow(title,
                                makeLengthField(title, {depth,
                                                        [this, id, touch](double v) {
                                                            // A relief is kept at least 0.1 mm deep, so 0 or a
                                                            // negative number is stored as 0.1. The depth goes
                                                            // into the draft's map and not into the model.
                                                            draft_.modelDepths[id] = std::max(0.1, v);
                                                            touch();
                                                        }},
                                                units),
                                group));
        addRow(group, makeFormCaption("How deep the relief goes below the material top. Changes the model for every "
                                      "toolpath that carves it.",
                                      std::nullopt, group));
        if (const auto note = carveProportionNote(m)) {
            QLabel* label = orangeWarning(rowText(*note), group);
            label->setText(rowText(*note));
            label->setObjectName("editor.proportionNote");
            addRow(group, label);
        }
        addRow(stack, group);
        // A depth equal to the thickness is fine, and the 1e-6 absorbs rounding. A 20 mm relief in
        // 18 mm material gives a card that says it carves 2 mm past the bottom.
        if (depth() > job.thickness + 1e-6) {
            auto* fix = new QPushButton("Set to material thickness");
            fix->setAutoDefault(false);
            connect(fix, &QPushButton::clicked, this, [this, id] {
                draft_.modelDepths[id] = model_.document().project().job.thickness;
                rebuildSoon();
            });
            auto* card = new AdviceCard(AdviceTone::danger, "Deeper than the material",
                                        "It carves " + lengthWithUnit(depth() - job.thickness, units) +
                                            " past the bottom of the " + lengthWithUnit(job.thickness, units) +
                                            " material, into the spoilboard or machine bed.",
                                        QString(), std::nullopt, fix, stack);
            card->setObjectName("editor.carveOverrun");
            addRow(stack, card);
        }
    }
    return stack;
}

// Moves an imported program so that it starts at the given depth. The shift is always taken from
// the depths at import, not from the current ones, so repeated moves don't add up. Without
// imported depths it does nothing.
void ToolpathEditorSheet::moveImportedStart(double to) {
    if (!draft_.imported) return;
    ToolpathDraft::ImportedDepths& imported = *draft_.imported;
    imported.shift = ImportedMoves::shift(to, imported.start);
    // A positive shift lifts the program. Start 2 and cut 6 with a shift of -3 become 5 and 9,
    // still 4 apart; with a shift of 1 they become 1 and 5. Each is held at 0 by itself, so
    // neither ends up above the material top.
    draft_.spec.startDepth = std::max(0.0, imported.start - imported.shift);
    draft_.spec.cutDepth = std::max(0.0, imported.cut - imported.shift);
}

// Depth rows for a program whose moves are fixed: the start can be changed, while the cut below it
// is a label, because the program itself decides it.
QWidget* ToolpathEditorSheet::importedDepthRows() {
    QWidget* stack = rowStack(nullptr);
    const JobSetup& job = model_.document().project().job;
    const Units units = job.units;
    addRow(stack, titledRow("Start depth",
                            makeLengthField("Start depth", {[this] { return draft_.spec.startDepth; },
                                                            [this](double v) {
                                                                // Goes through moveImportedStart, since writing the
                                                                // start alone would leave the cut depth and the
                                                                // shift behind. touched() comes after, when all
                                                                // three agree.
                                                                moveImportedStart(v);
                                                                touched();
                                                            }},
                                            units),
                            stack));
    // The spec's cut depth is measured from the material top, so the start is taken off: start 5
    // and cut 9 read as 4 below the start.
    QLabel* cuts = InspectorStyle::secondaryText(
        "Cuts " + lengthWithUnit(std::max(0.0, draft_.spec.cutDepth - draft_.spec.startDepth), units) + " below the start",
        false, nullptr);
    cuts->setObjectName("editor.importedCut");
    cuts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addRow(stack, titledRow("Cut depth", cuts, stack));
    addRow(stack, makeFormCaption("Moves the whole imported program up or down so it starts here.",
                                  QString("For example on a pocket's floor. The program's own depths below the start "
                                          "stay as they were."),
                                  stack));
    // The note depends on the stored shift, and a draft without imported depths counts as not
    // moved. When there is no note there is no card.
    if (const auto note = ImportedMoves::shiftNote(draft_.imported ? draft_.imported->shift : 0, units)) {
        auto* card = new AdviceCard(AdviceTone::tip, "Moved since import", rowText(*note), QString("arrow.up.arrow.down"),
                                    std::nullopt, nullptr, stack);
        card->setObjectName("editor.movedSinceImport");
        addRow(stack, card);
    }
    // The shared overrun card: its fix lifts the program instead of the cut depth.
    // Its fix lifts the whole program instead of the cut depth.
    addRow(stack, overrunCard([this] {
        // The overrun is worked out at the click and taken off the start: a program starting at 5
        // that goes 2 too deep is moved to start at 3. When it no longer overruns, nothing moves.
        if (const auto over = R::depthOverrun(draft_.spec, R::features(strategy_.get()), model_.document().project().job))
            moveImportedStart(draft_.spec.startDepth - *over);
    }));
    return stack;
}

} // namespace quarn
