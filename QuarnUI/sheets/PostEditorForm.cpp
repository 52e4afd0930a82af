/*
 * Builds the form for editing a custom post and keeps its dependent controls in step with the
 * post. The form holds no post of its own: it reads through get_ and writes through set_. A
 * control's handler calls edit(), which copies the current post, changes one setting, hands the
 * whole copy to set_ and then calls refresh(). refresh() reads the post again and shows, hides or
 * relabels the controls that depend on other settings. It blocks signals while it sets a toggle or
 * the wait, so that showing a value never counts as editing it.
 */
#include "QuarnUI/sheets/PostEditorForm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

namespace {

using Post = CustomPost;

// A picker over a list of (title, value) choices.
template <class T>
QComboBox* postPicker(const std::vector<std::pair<const char*, T>>& choices, T current,
                      std::function<void(T)> chosen, QWidget* parent) {
    // If current matches none of the choices, the box shows the first one, as Qt selects the first
    // item added, and the post keeps its value until the user picks something.
    auto* combo = new QComboBox(parent);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        combo->addItem(choices[i].first);
        if (choices[i].second == current) combo->setCurrentIndex(int(i));
    }
    // activated fires only when the user picks an item, so setting the index above doesn't write
    // to the post. The choices are captured by value because the list passed in is gone by the
    // time a pick is made.
    QObject::connect(combo, &QComboBox::activated, combo, [choices, chosen](int i) { chosen(choices[std::size_t(i)].second); });
    return combo;
}

// A number box that reports each change. The stored value is 64-bit and may lie outside the range,
// so the box shows the nearest value it can hold.
QSpinBox* postStepper(int lower, int upper, int step, std::int64_t value, const QString& prefix, const QString& suffix,
                      std::function<void(int)> changed, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(lower, upper);
    spin->setSingleStep(step);
    spin->setPrefix(prefix);
    spin->setSuffix(suffix);
    // Clamped before it is narrowed to int, so a huge value can't wrap round. A line start of
    // 120000 in a box that ends at 99999 shows 99999, and the post keeps 120000 until the box is
    // changed.
    spin->setValue(int(std::clamp<std::int64_t>(value, lower, upper)));
    // Connected after setValue, because valueChanged also fires for changes made in code and would
    // otherwise write to the post while the form is being built.
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [changed](int v) { changed(v); });
    return spin;
}

// toggled fires for setChecked in code as well as for clicks. The starting state is therefore set
// before connecting, and refresh() blocks signals on the toggles it sets.
QCheckBox* postToggle(const QString& title, bool on, std::function<void(bool)> changed, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::toggled, box, [changed](bool v) { changed(v); });
    return box;
}

// Uses textEdited, which fires for the user's typing and not for setText, so each keystroke
// reaches the post but filling the field in code doesn't.
QLineEdit* postLine(const std::string& text, const QString& prompt, std::function<void(std::string)> changed,
                    QWidget* parent) {
    auto* line = new QLineEdit(qs(text), parent);
    line->setPlaceholderText(prompt);
    QObject::connect(line, &QLineEdit::textEdited, line, [changed](const QString& t) { changed(t.toStdString()); });
    return line;
}

// A multi-line template: its title over a monospaced editor.
QWidget* templateEditor(const QString& title, const std::string& text, std::function<void(std::string)> changed,
                        QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new QLabel(title, box));
    auto* editor = new QPlainTextEdit(qs(text), box);
    // The object name is made from the title, as in "template.Header lines", so changing a title
    // also changes the name the editor is found by.
    editor->setObjectName(QString("template.") + title);
    editor->setAccessibleName(title);
    editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor->setMinimumHeight(44);
    editor->setMaximumHeight(90);
    // Every change to the text is stored at once. toPlainText joins lines with a plain line feed,
    // so the template is held that way whatever the line endings setting says.
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor,
                     [editor, changed] { changed(editor->toPlainText().toStdString()); });
    column->addWidget(editor);
    return box;
}

} // namespace

// %g drops needless zeros: 5000 gives "Wait 5 s after starting" and 1500 gives "Wait 1.5 s after
// starting". Its six significant digits are enough for each value the wait box can hold, up to 600
// seconds in thousandths.
std::string PostEditorForm::waitLabel(std::int64_t spinUpMs) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", double(spinUpMs) / 1000);
    return std::string("Wait ") + number + " s after starting";
}

// The text depends on whether this post can write bit changes inside a file, so refresh() asks for
// it again after each edit.
std::string PostEditorForm::bitChangesFooter(const CustomPost& post) {
    if (post.writesBitChanges())
        return "Tavren writes one file per bit, or, with Save G-code’s “One file with bit changes”, every bit in one "
               "file: then the tool change lines (or the pause) go at each bit change. {toolNumber} is the bit's "
               "number in the job. A bit change parks where Save G-code says.";
    return "Tavren writes one file per bit; {toolNumber} is the bit's number in the job. The end of a file followed "
           "by a bit change parks where Save G-code says.";
}

// The upper limit is applied first and then the lower, so the result runs from 1 to maxRapidFeed.
// A typed 0 or a negative number becomes 1.
std::int64_t PostEditorForm::clampedRapidFeed(std::int64_t typed) {
    return std::max<std::int64_t>(1, std::min(typed, CustomPost::maxRapidFeed));
}

std::int64_t PostEditorForm::waitMilliseconds(double seconds) { return std::llround(seconds * 1000); }

// The single way in for changes from this form. The change is made on a copy, so set_ receives a
// finished post and never one that is half altered. The refresh has to follow set_, since it reads
// the post back through get_. The change runs before this returns, which is why handlers can
// capture their arguments by reference.
void PostEditorForm::edit(const std::function<void(CustomPost&)>& change) {
    CustomPost copy = get_();
    change(copy);
    set_(std::move(copy));
    refresh();
}

PostEditorForm::PostEditorForm(std::function<const CustomPost&()> get, std::function<void(CustomPost)> set,
                               QWidget* parent)
    : QWidget(parent), get_(std::move(get)), set_(std::move(set)) {
    setObjectName("PostEditorForm");
    // This reference gives the controls their starting values only. Handlers don't use it: they go
    // back through get_, because set_ may have replaced the post since the form was built.
    const CustomPost& p = get_();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QFormLayout* form = nullptr;

    // File.
    column->addWidget(SheetParts::formSection("File", form, this));
    // The name field is given a getter as well as a setter, so it can read the current name again,
    // while the plain text fields below are given their text once.
    auto* name = new WrappingField("Name", WrappingField::oneLine({[this] { return get_().name; }, [this](std::string n) {
                                                                      edit([&](Post& c) { c.name = std::move(n); });
                                                                  }}),
                                   {}, 1, 4, this);
    name->setObjectName("post.name");
    form->addRow("Name", name);
    auto* ext = postLine(p.ext, {}, [this](std::string e) { edit([&](Post& c) { c.ext = std::move(e); }); }, this);
    ext->setObjectName("post.ext");
    form->addRow("File extension", ext);
    form->addRow("Units", postPicker<Units>({{"Inches", Units::inches}, {"Millimeters", Units::millimeters}}, p.units,
                                            [this](Units u) { edit([&](Post& c) { c.units = u; }); }, this));
    form->addRow("Line endings", postPicker<bool>({{"Unix (LF)", false}, {"Windows (CRLF)", true}}, p.crlf,
                                                  [this](bool v) { edit([&](Post& c) { c.crlf = v; }); }, this));
    form->addRow(postToggle("% on the first and last line", p.percent,
                            [this](bool v) { edit([&](Post& c) { c.percent = v; }); }, this));

    // Numbers.
    column->addWidget(SheetParts::formSection("Numbers", form, this));
    // formSection points form at a new layout for each section. This one is kept because refresh()
    // hides two of its rows, and a row can be hidden along with its label only through the layout
    // that holds it.
    numbersForm_ = form;
    form->addRow("Coordinates", postStepper(0, 6, 1, p.decimals, {}, " decimal places",
                                            [this](int v) { edit([&](Post& c) { c.decimals = v; }); }, this));
    form->addRow("Feed rates", postStepper(0, 4, 1, p.feedDecimals, {}, " decimal places",
                                           [this](int v) { edit([&](Post& c) { c.feedDecimals = v; }); }, this));
    form->addRow(postToggle("Line numbers (N10, N20, …)", p.lineNumbers,
                            [this](bool v) { edit([&](Post& c) { c.lineNumbers = v; }); }, this));
    // The arrows move in tens, but any number from 0 to 99999 can be typed. The field is kept so
    // that refresh() can hide its row when line numbers are off.
    lineStart_ = postStepper(0, 99999, 10, p.lineStart, "N", {}, [this](int v) { edit([&](Post& c) { c.lineStart = v; }); },
                             this);
    lineStart_->setObjectName("post.lineStart");
    form->addRow("Start at", lineStart_);
    // The lowest step is 1, so line numbers set here always go up.
    lineStep_ = postStepper(1, 1000, 1, p.lineStep, {}, {}, [this](int v) { edit([&](Post& c) { c.lineStep = v; }); },
                            this);
    lineStep_->setObjectName("post.lineStep");
    form->addRow("Go up by", lineStep_);

    // Comments.
    column->addWidget(SheetParts::formSection("Comments", form, this));
    form->addRow(postToggle("Write comments", p.comments, [this](bool v) { edit([&](Post& c) { c.comments = v; }); }, this));
    // Kept so that refresh() can grey it out while comments are off. The chosen style stays in the
    // post meanwhile.
    commentStyle_ = postPicker<Post::CommentStyle>(
        {{"(In brackets)", Post::CommentStyle::parentheses}, {"; After a semicolon", Post::CommentStyle::semicolon}},
        p.commentStyle, [this](Post::CommentStyle s) { edit([&](Post& c) { c.commentStyle = s; }); }, this);
    form->addRow("Style", commentStyle_);

    // Start of the file.
    column->addWidget(SheetParts::formSection("Start of the file", form, this));
    form->addRow(postToggle("G90 absolute coordinates", p.absolute, [this](bool v) { edit([&](Post& c) { c.absolute = v; }); }, this));
    form->addRow(postToggle("G17 XY plane", p.plane, [this](bool v) { edit([&](Post& c) { c.plane = v; }); }, this));
    form->addRow("More start codes", postLine(p.startCodes, "G40 G49 G80",
                                              [this](std::string t) { edit([&](Post& c) { c.startCodes = std::move(t); }); },
                                              this));
    form->addRow(postToggle("Each start code on its own line", p.startCodesOnePerLine,
                            [this](bool v) { edit([&](Post& c) { c.startCodesOnePerLine = v; }); }, this));
    form->addRow(postToggle("G20 / G21 units code", p.unitsCode, [this](bool v) { edit([&](Post& c) { c.unitsCode = v; }); }, this));
    form->addRow(templateEditor("Header lines", p.header,
                                [this](std::string t) { edit([&](Post& c) { c.header = std::move(t); }); }, this));
    form->addRow(SheetParts::caption("Header lines come after the start codes. They can use variables such as {jobName}; see "
                             "Variables below. One code per line suits Carbide Motion, which refuses some combined lines.",
                             this));

    // Moves.
    column->addWidget(SheetParts::formSection("Moves", form, this));
    form->addRow(postToggle("Two-digit G words (G00, G01)", p.twoDigitG, [this](bool v) { edit([&](Post& c) { c.twoDigitG = v; }); }, this));
    form->addRow(postToggle("G word on every line", p.repeatMotion, [this](bool v) { edit([&](Post& c) { c.repeatMotion = v; }); }, this));
    form->addRow(postToggle("X, Y and Z on every line", p.repeatCoords, [this](bool v) { edit([&](Post& c) { c.repeatCoords = v; }); }, this));
    form->addRow("Arcs", postPicker<Post::ArcMode>({{"Off: straight lines only", Post::ArcMode::off},
                                                    {"G2/G3 with I J centers", Post::ArcMode::ij},
                                                    {"G2/G3 with R radius", Post::ArcMode::r}},
                                                   p.arcs, [this](Post::ArcMode a) { edit([&](Post& c) { c.arcs = a; }); }, this));
    helices_ = postToggle("Helical arcs (arcs that change Z)", p.helices, [this](bool v) { edit([&](Post& c) { c.helices = v; }); }, this);
    form->addRow(helices_);
    // The optional feed is both the switch and the value. Unticking clears the figure, so ticking
    // again starts from marlinRapidFeed and not from what was typed before.
    feedOnRapids_ = postToggle("Feed on every G0", p.rapidFeed.has_value(), [this](bool v) {
        edit([&](Post& c) { c.rapidFeed = v ? std::optional<std::int64_t>(CustomPost::marlinRapidFeed) : std::nullopt; });
    }, this);
    feedOnRapids_->setObjectName("post.feedOnRapids");
    form->addRow(feedOnRapids_);
    rapidRow_ = new QWidget(this);
    auto* rapidColumn = new QVBoxLayout(rapidRow_);
    rapidColumn->setContentsMargins(0, 0, 0, 0);
    auto* rapidLine = new QHBoxLayout;
    rapidLine->addWidget(new QLabel("Rapid feed", rapidRow_));
    rapidLine->addStretch(1);
    rapidFeed_ = new QLineEdit(rapidRow_);
    rapidFeed_->setObjectName("post.rapidFeed");
    rapidFeed_->setAccessibleName("mm/min");
    rapidFeed_->setFixedWidth(80);
    rapidFeed_->setAlignment(Qt::AlignRight);
    // Waits for Enter or for the focus to leave, unlike the other text fields. Limiting the number
    // at each keystroke would change it while it was still being typed.
    connect(rapidFeed_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        // Read by the system's locale, the same one refresh() writes with, so a figure shown with
        // group separators can be read back.
        const qlonglong typed = QLocale::system().toLongLong(rapidFeed_->text(), &ok);
        if (ok) edit([&](Post& c) { c.rapidFeed = clampedRapidFeed(typed); });
        // edit() has already refreshed when the text was a number. This call is for text that
        // wasn't: once the focus has left, it puts the stored feed back in the field.
        refresh();
    });
    rapidLine->addWidget(rapidFeed_);
    rapidLine->addWidget(new QLabel("mm/min", rapidRow_));
    rapidColumn->addLayout(rapidLine);
    rapidColumn->addWidget(SheetParts::caption("For controllers that run G0 at the feed in force, such as Marlin: every G0 "
                                       "carries this feed, and the next cut writes its own again.",
                                       rapidRow_));
    form->addRow(rapidRow_);

    // Spindle and coolant.
    column->addWidget(SheetParts::formSection("Spindle and coolant", form, this));
    form->addRow(templateEditor("Spindle on", p.spindleOn,
                                [this](std::string t) { edit([&](Post& c) { c.spindleOn = std::move(t); }); }, this));
    form->addRow(templateEditor("Spindle off", p.spindleOff,
                                [this](std::string t) { edit([&](Post& c) { c.spindleOff = std::move(t); }); }, this));
    // The toggle is the reverse of the setting: ticked means spinUpMs is empty and the machine's
    // own wait applies. Unticking gives the post its own wait, starting at 5000 ms, which the box
    // below shows as 5 seconds.
    cncWait_ = postToggle("Use the CNC's spin-up wait", !p.spinUpMs.has_value(), [this](bool v) {
        edit([&](Post& c) { c.spinUpMs = v ? std::nullopt : std::optional<std::int64_t>(5000); });
    }, this);
    cncWait_->setObjectName("post.cncWait");
    form->addRow(cncWait_);
    waitRow_ = new QWidget(this);
    auto* waitLine = new QHBoxLayout(waitRow_);
    waitLine->setContentsMargins(0, 0, 0, 0);
    waitLabel_ = new QLabel(waitRow_);
    waitLabel_->setObjectName("post.waitLabel");
    waitLine->addWidget(waitLabel_);
    waitLine->addStretch(1);
    wait_ = new QDoubleSpinBox(waitRow_);
    wait_->setObjectName("post.wait");
    wait_->setRange(0, 600);
    wait_->setSingleStep(0.5);
    // Three decimals of a second match the whole milliseconds that the post stores, so a stored
    // wait within the range is shown without loss.
    wait_->setDecimals(3);
    connect(wait_, &QDoubleSpinBox::valueChanged, this, [this](double s) {
        // An empty spinUpMs means the CNC's wait is in use. Without this test, a change in the box
        // at that time would store a wait and switch the post away from the machine's own.
        if (!get_().spinUpMs) return;
        edit([&](Post& c) { c.spinUpMs = waitMilliseconds(s); });
    });
    waitLine->addWidget(wait_);
    form->addRow(waitRow_);
    // Decided once, while the form is being built: a locked post gets a fixed label in place of
    // the picker, and refresh() doesn't look at this again.
    if (p.dwellUnitsLocked()) {
        form->addRow("Pauses (G4)", new QLabel("P in seconds (G4 P5)", this));
        form->addRow(SheetParts::caption("LinuxCNC always reads G4 P in seconds.", this));
    } else {
        form->addRow("Pauses (G4)",
                     postPicker<Post::DwellUnits>(
                         {{"P in milliseconds (G4 P5000)", Post::DwellUnits::milliseconds},
                          {"P in seconds (G4 P5)", Post::DwellUnits::seconds},
                          {"P in seconds with a decimal point (G4 P5.0)", Post::DwellUnits::secondsWithPoint},
                          {"S in seconds (G4 S5)", Post::DwellUnits::secondsS}},
                         p.dwellUnits, [this](Post::DwellUnits u) { edit([&](Post& c) { c.dwellUnits = u; }); }, this));
        // Only the advice under the picker depends on the controller that the post is based on.
        // The same four choices are offered either way.
        const bool grblLike = p.basedOn == Post::Origin::grbl || p.basedOn == Post::Origin::shark ||
                              p.basedOn == Post::Origin::carbide;
        form->addRow(SheetParts::caption(grblLike ? "GRBL and the Shark read G4 P in seconds; DAD Odediri sends seconds "
                                            "whatever this says."
                                          : "Match the controller: Mach3 follows its ‘G04 Dwell param in "
                                            "Milliseconds’ setting, Mach4 reads P5.0 as seconds and P5 as "
                                            "milliseconds, UCCNC reads milliseconds unless set to seconds.",
                                 this));
    }
    form->addRow("Coolant", postPicker<Post::Coolant>({{"Off", Post::Coolant::off}, {"Flood (M8)", Post::Coolant::flood},
                                                       {"Mist (M7)", Post::Coolant::mist}},
                                                      p.coolant, [this](Post::Coolant v) { edit([&](Post& c) { c.coolant = v; }); }, this));
    form->addRow(SheetParts::caption("The spindle lines are written when the CNC switches its own spindle (DAD Odediri's "
                             "machine settings).",
                             this));

    // Bit changes.
    column->addWidget(SheetParts::formSection("Bit changes", form, this));
    form->addRow("At the start of the file",
                 postPicker<Post::ToolChangeMode>({{"Nothing", Post::ToolChangeMode::none},
                                                   {"Pause (M0) to fit the bit", Post::ToolChangeMode::pause},
                                                   {"Tool change (T M6)", Post::ToolChangeMode::m6}},
                                                  p.toolChange,
                                                  [this](Post::ToolChangeMode m) { edit([&](Post& c) { c.toolChange = m; }); },
                                                  this));
    // Kept as one widget, title and editor together, so that refresh() can hide both in one call.
    toolChangeText_ = templateEditor("Tool change lines", p.toolChangeText,
                                     [this](std::string t) { edit([&](Post& c) { c.toolChangeText = std::move(t); }); }, this);
    form->addRow(toolChangeText_);
    // Left empty here because the wording depends on the post's settings; the refresh() at the end
    // of the constructor fills it in.
    bitFooter_ = SheetParts::caption({}, this);
    bitFooter_->setObjectName("post.bitFooter");
    form->addRow(bitFooter_);

    // End of the file.
    column->addWidget(SheetParts::formSection("End of the file", form, this));
    form->addRow("Finish", postPicker<Post::EndPosition>({{"At Safe Z where it stopped", Post::EndPosition::safeZ},
                                                          {"Over X0 Y0 at Safe Z", Post::EndPosition::origin}},
                                                         p.endPosition,
                                                         [this](Post::EndPosition e) { edit([&](Post& c) { c.endPosition = e; }); },
                                                         this));
    form->addRow(templateEditor("Footer lines", p.footer,
                                [this](std::string t) { edit([&](Post& c) { c.footer = std::move(t); }); }, this));
    form->addRow("Program end", postLine(p.programEnd, "M30",
                                         [this](std::string t) { edit([&](Post& c) { c.programEnd = std::move(t); }); }, this));

    // Variables, closed at first.
    auto* variables = new QGroupBox(this);
    auto* varColumn = new QVBoxLayout(variables);
    auto* disclose = new QToolButton(variables);
    disclose->setObjectName("post.variables");
    disclose->setText("Variables");
    disclose->setCheckable(true);
    disclose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclose->setArrowType(Qt::RightArrow);
    varColumn->addWidget(disclose);
    auto* list = new QWidget(variables);
    auto* grid = new QFormLayout(list);
    for (const auto& v : CustomPost::variables()) {
        // The braces are added here, so a variable called jobName is listed as {jobName}, the form
        // in which it is typed into a template.
        auto* nameLabel = new QLabel(QString("{%1}").arg(v.name), list);
        nameLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // Lets the user select a name and copy it into one of the templates.
        nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addRow(nameLabel, SheetParts::caption(v.meaning, list));
    }
    list->setVisible(false);
    varColumn->addWidget(list);
    // The list is the context object, so the connection ends when the list is destroyed and the
    // handler can't reach it afterwards.
    connect(disclose, &QToolButton::toggled, list, [list, disclose](bool open) {
        list->setVisible(open);
        disclose->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    column->addWidget(variables);
    column->addStretch(1);
    // Has to come last, as it uses controls from several sections. It sets which rows are visible
    // before the form is first shown.
    refresh();
}

// Updates only what depends on another setting. The pickers, number boxes and templates took their
// values when they were built and aren't loaded again here, so their text and cursor aren't
// disturbed after each edit.
void PostEditorForm::refresh() {
    const CustomPost& p = get_();
    numbersForm_->setRowVisible(lineStart_, p.lineNumbers);
    numbersForm_->setRowVisible(lineStep_, p.lineNumbers);
    commentStyle_->setEnabled(p.comments);
    // Greyed out and not hidden, and the post's helices setting isn't cleared, so the tick is
    // still there when arcs are turned back on.
    helices_->setEnabled(p.arcs != CustomPost::ArcMode::off);
    {
        // Without the blocker, a change of state here would run the handler, which would overwrite
        // the feed with the default or clear it, and start another refresh inside this one.
        const QSignalBlocker block(feedOnRapids_);
        feedOnRapids_->setChecked(p.rapidFeed.has_value());
    }
    rapidRow_->setVisible(p.rapidFeed.has_value());
    // Skipped while the field has the focus, so that a refresh doesn't replace a number the user
    // is still typing.
    if (p.rapidFeed && !rapidFeed_->hasFocus()) rapidFeed_->setText(QLocale::system().toString(qlonglong(*p.rapidFeed)));
    {
        // Blocked for the same reason: the handler would reset the wait to 5000 ms or clear it.
        const QSignalBlocker block(cncWait_);
        cncWait_->setChecked(!p.spinUpMs.has_value());
    }
    waitRow_->setVisible(p.spinUpMs.has_value());
    if (p.spinUpMs) {
        waitLabel_->setText(qs(waitLabel(*p.spinUpMs)));
        // Set again only when it differs: setting it rewrites the text under keys still being typed.
        const double seconds = double(*p.spinUpMs) / 1000;
        // Stops setValue from being taken as an edit. A stored wait of 700000 ms shows as 600, the
        // top of the box's range, and the post keeps its own figure until the user changes the
        // box.
        const QSignalBlocker block(wait_);
        if (wait_->value() != seconds) wait_->setValue(seconds);
    }
    // Only the pause choice hides the lines. They stay open for editing under "Nothing" as well as
    // under the T M6 choice, and hiding them doesn't clear their text.
    toolChangeText_->setVisible(p.toolChange != CustomPost::ToolChangeMode::pause);
    bitFooter_->setText(qs(bitChangesFooter(p)));
}

} // namespace quarn
