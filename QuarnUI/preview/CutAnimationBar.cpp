/*
 * Builds the player bar's widgets once in the constructor and then keeps them current along two
 * paths. refresh() copies the animation's state into labels, icons and menus each time the
 * controller signals a change, while relayout() moves widgets between rows when the width or the
 * presence of a message changes. Playback clicks go to the controller and come back as new state
 * through refresh(); machine and whole-job clicks leave as signals for the host. These methods use
 * the widget pointers unchecked, so the constructor makes every widget before its first refresh().
 */
#include "QuarnUI/preview/CutAnimationBar.h"

#include <cmath>
#include <cstdio>

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/JobRun/JobTimeEstimate.h"
#include "QuarnCore/Simulation/ScrubMapping.h"
#include "QuarnUI/preview/CutAnimationController.h"
#include "QuarnUI/preview/ScrubInput.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/PreviewLabelStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

// A one-line label that shortens its text with an ellipsis instead of
// growing, in the middle or at the tail.
class ShorteningLabel : public QLabel {
public:
    // Preferred lets a layout squeeze the label below its size hint, down to minimumSizeHint(),
    // which is what makes the shortening happen.
    ShorteningLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The width of the full text plus 2 pixels of slack, so a label given its hint is drawn
    // unshortened. placeStatus() relies on this full width to decide whether the status fits.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height()};
    }
    // At most 24 pixels, and less for a short text: a 10 pixel text asks for 12, a 300 pixel text
    // for 24.
    QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 24), fontMetrics().height()}; }

protected:
    // Shortens at paint time for the current width. text() keeps the whole string, so the size
    // hint does not shrink along with what is drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The label's own foreground role, so that setForegroundRole() on one of these labels
        // still has an effect here.
        p.setPen(palette().color(foregroundRole()));
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), mode_, width()));
    }

private:
    Qt::TextElideMode mode_;
};

// Scales only the point size and keeps the family and weight: 13 points at 0.85 give 11.05.
QFont captionFont(const QFont& base, double scale) {
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * scale);
    return f;
}

// Digits of one width, so the clocks and positions do not jitter.
QFont monospacedDigits(const QFont& base) {
    // Only the point size is taken from the base font; its family and weight are not carried over.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(base.pointSizeF());
    return f;
}

// removeWidget() does nothing for a widget the layout does not hold, so callers can name each
// layout that might have it. The widget itself stays alive with its parent.
void removeFromLayouts(QWidget* w, std::initializer_list<QLayout*> layouts) {
    for (QLayout* l : layouts)
        if (l) l->removeWidget(w);
}

} // namespace

// Both limits belong to the larger class: 660 is wide, 659.9 is medium, 440 is medium and 439.9 is
// narrow.
CutAnimationBar::Fit CutAnimationBar::fit(double width) {
    if (width >= 660) return Fit::wide;
    if (width >= 440) return Fit::medium;
    return Fit::narrow; // also when the width is not a number
}

// Rounds down, so a second shows only once it is complete: 75.8 gives 1:15 and 59.9 gives 0:59.
std::string CutAnimationBar::clock(double seconds) {
    const auto s = static_cast<long long>(std::floor(seconds));
    char buffer[48];
    // The hours field appears from one hour on: 3599 gives 59:59, 3600 gives 1:00:00 and 3725
    // gives 1:02:05.
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return buffer;
}

// 0.25 has an exact binary value, so comparing with == works. Any other speed below 1 is labelled
// as a half, and from 1 up only the whole part is shown, so a new fractional speed needs its own
// case here.
std::string CutAnimationBar::speedLabel(double speed) {
    if (speed < 1) return speed == 0.25 ? "\u00BC\u00D7" : "\u00BD\u00D7";
    return std::to_string(static_cast<long long>(speed)) + "\u00D7";
}

// Returns exactly one title for each marker, because refresh() pairs title k with the time of
// marker k.
std::vector<std::string> CutAnimationBar::toolpathTitles(const std::vector<CutTimeline::Marker>& markers,
                                                         const std::vector<std::string>& programTitles) {
    std::vector<std::string> titles;
    for (const auto& m : markers) {
        // The program's title is added only when there are at least two to tell apart and the
        // index is valid. With titles A and B, a marker "Pocket" of program 1 becomes "Pocket
        // (B)"; with a single title it stays "Pocket".
        if (programTitles.size() < 2 || m.program < 0 || static_cast<std::size_t>(m.program) >= programTitles.size())
            titles.push_back(m.name);
        else
            titles.push_back(m.name + "  (" + programTitles[static_cast<std::size_t>(m.program)] + ")");
    }
    return titles;
}

QString CutAnimationBar::microHelp() {
    // The distance is read from ScrubMapping, so the help text follows when that constant changes.
    return QStringLiteral("Micro-adjust: dragging or scrolling the timeline moves the bit %1 mm a pixel however "
                          "fast you drag, to follow a cut line smoothly. Off, a slow drag is this fine and a fast "
                          "one flies through the job.")
        .arg(QString::asprintf("%f", ScrubMapping::fineMMPerPixel));
}

// The button starts as a child of the bar. The layout that takes it later moves it under its own
// row, so hiding the row hides the button too.
QToolButton* CutAnimationBar::button(const char* name, const std::string& symbol, const QString& help) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(symbolIcon(symbol));
    b->setToolTip(help);
    b->setAutoRaise(true);
    return b;
}

CutAnimationBar::CutAnimationBar(CutAnimationController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName("cutAnimationBar");
    // paintEvent() draws a rounded, slightly see-through plate, which needs the area behind it
    // left unfilled.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(6);
    const QFont callout = captionFont(font(), 0.95);
    const QFont captionType = captionFont(font(), 0.85);

    // Holds just the text for now. While a message shows, relayout() moves the whole-job button
    // and the machine picker in here, so they stay reachable when the settings row is hidden.
    messageRow_ = new QWidget(this);
    messageLayout_ = new QHBoxLayout(messageRow_);
    messageLayout_->setContentsMargins(0, 0, 0, 0);
    messageLayout_->setSpacing(8);
    message_ = new QLabel(messageRow_);
    message_->setObjectName("barMessage");
    message_->setWordWrap(true);
    message_->setFont(callout);
    messageLayout_->addWidget(message_, 1);
    root->addWidget(messageRow_);

    transportRow_ = new QWidget(this);
    transportRow_->setObjectName("barTransport");
    auto* transport = new QHBoxLayout(transportRow_);
    transport->setContentsMargins(0, 0, 0, 0);
    transport->setSpacing(10);
    auto* start = button("barStart", "backward.end.fill", QStringLiteral("Back to the start"));
    auto* previous = button("barPrevious", "backward.frame.fill", QStringLiteral("Previous move"));
    playButton_ = button("barPlay", "play.fill", QStringLiteral("Play (Space)"));
    // A fixed width keeps the neighbours in place when the icon changes between play and pause.
    playButton_->setFixedWidth(std::max(playButton_->sizeHint().width(), 18));
    // refresh() changes only this button's icon and tooltip. Calling setText() on it would clear
    // the shortcut.
    playButton_->setShortcut(QKeySequence(Qt::Key_Space));
    auto* next = button("barNext", "forward.frame.fill", QStringLiteral("Next move"));
    auto* end = button("barEnd", "forward.end.fill", QStringLiteral("To the end: the finished job"));
    timeLabel_ = new QLabel(transportRow_);
    timeLabel_->setObjectName("barTime");
    timeLabel_->setFont(monospacedDigits(callout));
    track_ = new ScrubTrack(controller_, transportRow_);
    durationLabel_ = new QLabel(transportRow_);
    durationLabel_->setObjectName("barDuration");
    durationLabel_->setFont(monospacedDigits(callout));
    durationLabel_->setForegroundRole(QPalette::PlaceholderText);
    // The casts give the braced list one element type; buttons and a label together would not
    // compile without them.
    for (QWidget* w : {static_cast<QWidget*>(start), static_cast<QWidget*>(previous), static_cast<QWidget*>(playButton_),
                       static_cast<QWidget*>(next), static_cast<QWidget*>(end), static_cast<QWidget*>(timeLabel_)})
        transport->addWidget(w);
    // The only stretch in the row, so the timeline takes all the width the buttons and clocks
    // leave.
    transport->addWidget(track_, 1);
    transport->addWidget(durationLabel_);
    root->addWidget(transportRow_);
    arrowKeys_ = new ArrowKeyMonitor(controller_.animation(), this);

    connect(start, &QToolButton::clicked, this, [this] { setTimeHeld(0); });
    // controller_ is a reference, and its operator-> leads to the CutAnimation inside, so step(),
    // setTime() and the like are the animation's own methods.
    connect(previous, &QToolButton::clicked, this, [this] { controller_->step(-1); });
    connect(playButton_, &QToolButton::clicked, this, [this] { controller_->togglePlay(); });
    connect(next, &QToolButton::clicked, this, [this] { controller_->step(1); });
    connect(end, &QToolButton::clicked, this, [this] { setTimeHeld(controller_->duration()); });

    settingsRow_ = new QWidget(this);
    settingsRow_->setObjectName("barSettings");
    settingsColumn_ = new QVBoxLayout(settingsRow_);
    settingsColumn_->setContentsMargins(0, 0, 0, 0);
    settingsColumn_->setSpacing(6);
    // Stays empty here; relayout() fills it at the end of the constructor and again on each later
    // call.
    settingsLine_ = new QHBoxLayout;
    settingsColumn_->addLayout(settingsLine_);
    speedButton_ = button("barSpeed", "clock.arrow.circlepath",
                          QStringLiteral("Playback speed: 1\u00D7 is the machine's own speed"));
    speedButton_->setPopupMode(QToolButton::InstantPopup);
    speedButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    speedMenu_ = new QMenu(speedButton_);
    speedMenu_->setObjectName("barSpeedMenu");
    // Numeric order: a display sort has no rule for the fractions.
    for (double s : CutAnimation::speeds) {
        QAction* a = speedMenu_->addAction(QString::fromStdString(speedLabel(s)));
        // The speed is captured by value, since the loop variable is gone when the entry is
        // chosen.
        connect(a, &QAction::triggered, this, [this, s] { controller_->setSpeed(s); });
    }
    speedButton_->setMenu(speedMenu_);
    microButton_ = button("barMicro", "scope", microHelp());
    microButton_->setText(QStringLiteral("Micro"));
    microButton_->setCheckable(true);
    // toggled fires for setChecked() as well as for clicks. When refresh() brings the button in
    // line, this hands the animation the value it already has, and the comparison in refresh()
    // ends the round there.
    connect(microButton_, &QToolButton::toggled, this, [this](bool on) { controller_->setMicroAdjust(on); });
    toolpathsButton_ = button("barToolpaths", "list.bullet", QStringLiteral("Jump to the start of a toolpath"));
    toolpathsButton_->setText(QStringLiteral("Toolpaths"));
    toolpathsButton_->setPopupMode(QToolButton::InstantPopup);
    toolpathsMenu_ = new QMenu(toolpathsButton_);
    toolpathsMenu_->setObjectName("barToolpathsMenu");
    toolpathsButton_->setMenu(toolpathsMenu_);
    wholeJobButton_ = button("barWholeJob", "square.stack.3d.up",
                             QStringLiteral("Play the router's toolpaths and then the laser's on the same board. "
                                            "Off: pick which machine to play."));
    wholeJobButton_->setText(QStringLiteral("Whole job"));
    wholeJobButton_->setCheckable(true);
    // clicked rather than toggled, so setWholeJob() can set the check mark without sending the
    // host's own value back to it.
    connect(wholeJobButton_, &QToolButton::clicked, this, [this](bool on) { Q_EMIT wholeJobToggled(on); });

    // Has no fixed place: relayout() puts it in the settings line, on a line below that, or in the
    // message row.
    picker_ = new QWidget(this);
    picker_->setObjectName("barMachinePicker");
    pickerLayout_ = new QHBoxLayout(picker_);
    pickerLayout_->setContentsMargins(0, 0, 0, 0);
    pickerLayout_->setSpacing(8);
    playPicker_ = new QWidget(picker_);
    playPicker_->setObjectName("barPlayPicker");
    playPicker_->setToolTip(QStringLiteral("Which machine's G-code to play"));
    auto* playLayout = new QHBoxLayout(playPicker_);
    playLayout->setContentsMargins(0, 0, 0, 0);
    playLayout->setSpacing(0);
    // A button group is exclusive by default, so checking one machine unchecks the other and
    // setPlay() needs to set only one.
    auto* playGroup = new QButtonGroup(playPicker_);
    for (const auto& [title, kind] : {std::pair{"CNC", MachineKind::router}, std::pair{"Laser", MachineKind::laser}}) {
        auto* b = new QToolButton(playPicker_);
        b->setText(QString::fromLatin1(title));
        b->setCheckable(true);
        markSegment(b);
        playGroup->addButton(b);
        playLayout->addWidget(b);
        (kind == MachineKind::router ? routerChoice_ : laserChoice_) = b;
        // The kind is copied into the lambda, as the loop's pair does not live until the click.
        // Listening to clicked keeps setPlay() from sending playChosen.
        connect(b, &QToolButton::clicked, this, [this, kind = kind] { Q_EMIT playChosen(kind); });
    }
    machinesLabel_ = new ShorteningLabel(Qt::ElideMiddle, picker_);
    machinesLabel_->setObjectName("barMachines");
    machinesLabel_->setFont(callout);
    machinesLabel_->setToolTip(QStringLiteral("The job's machines, as Save G-code writes their files"));
    machinesButton_ = new QToolButton(picker_);
    machinesButton_->setObjectName("barMachinesButton");
    machinesButton_->setText(QStringLiteral("Machines\u2026"));
    machinesButton_->setAutoRaise(true);
    machinesButton_->setFont(callout);
    machinesButton_->setToolTip(QStringLiteral("Choose the job's CNC and laser in Job Setup"));
    machinesButton_->setStyleSheet(QStringLiteral("QToolButton { color: palette(link); border: none; }"));
    connect(machinesButton_, &QToolButton::clicked, this, [this] { Q_EMIT machinesRequested(); });
    pickerLayout_->addWidget(playPicker_);
    pickerLayout_->addStretch(1);
    pickerLayout_->addWidget(machinesLabel_);
    pickerLayout_->addWidget(machinesButton_);
    root->addWidget(settingsRow_);

    statusRow_ = new QWidget(this);
    statusRow_->setObjectName("barStatus");
    statusLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, statusRow_);
    statusLayout_->setContentsMargins(0, 0, 0, 0);
    statusLayout_->setSpacing(12);
    // Groups the four status labels, so that placeStatus() can put them beside or above the G-code
    // line as one block.
    auto* status = new QWidget(statusRow_);
    auto* statusLine = new QHBoxLayout(status);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(10);
    // Shortened in the middle, which keeps the start of the program name and the end of the
    // toolpath name readable.
    where_ = new ShorteningLabel(Qt::ElideMiddle, status);
    where_->setObjectName("barWhere");
    moving_ = new QLabel(status);
    moving_->setObjectName("barMoving");
    position_ = new QLabel(status);
    position_->setObjectName("barPosition");
    feed_ = new QLabel(status);
    feed_->setObjectName("barFeed");
    feed_->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel* l : {where_, moving_, position_, feed_}) l->setFont(captionType);
    // Replaces the caption font set just above for the two labels whose digits keep changing.
    position_->setFont(monospacedDigits(captionType));
    feed_->setFont(monospacedDigits(captionType));
    statusLine->addWidget(where_, 1);
    statusLine->addWidget(moving_);
    statusLine->addWidget(position_);
    statusLine->addWidget(feed_);
    line_ = new ShorteningLabel(Qt::ElideRight, statusRow_);
    line_->setObjectName("barLine");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(captionType.pointSizeF());
    line_->setFont(mono);
    line_->setForegroundRole(QPalette::PlaceholderText);
    // placeStatus() counts on the same 120 pixels when it tests whether both parts fit side by
    // side; change the two together.
    line_->setMinimumWidth(120);
    // The status at its ideal width, the G-code line in what is left.
    statusLayout_->addWidget(status, 0);
    statusLayout_->addWidget(line_, 1);
    root->addWidget(statusRow_);

    // No change has been signalled yet, so the first fill is done by hand. The texts go in before
    // relayout(), because placeStatus() measures them.
    connect(&controller_, &CutAnimationController::changed, this, [this] { refresh(); });
    refresh();
    relayout();
}

// The rows, buttons and menus are Qt children of the bar and are deleted with it.
CutAnimationBar::~CutAnimationBar() = default;

// Limits the time to the job: with a duration of 90, -5 becomes 0 and 120 becomes 90. The start
// and end buttons and the toolpath menu all come through here.
void CutAnimationBar::setTimeHeld(double t) {
    controller_->setTime(std::min(std::max(t, 0.0), controller_->duration()));
}

void CutAnimationBar::setMachines(const QString& text) {
    machines_ = text;
    machinesLabel_->setText(text);
}

// With no value the button is hidden and keeps its last check mark.
void CutAnimationBar::setWholeJob(std::optional<bool> wholeJob) {
    wholeJob_ = wholeJob;
    wholeJobButton_->setVisible(wholeJob.has_value());
    if (wholeJob) wholeJobButton_->setChecked(*wholeJob);
}

// The group unchecks the other machine. With no value the choice is hidden and left as it was.
void CutAnimationBar::setPlay(std::optional<MachineKind> play) {
    play_ = play;
    playPicker_->setVisible(play.has_value());
    if (play) (*play == MachineKind::laser ? laserChoice_ : routerChoice_)->setChecked(true);
}

// Reads everything afresh from the animation, so repeated calls do no harm. The menu rebuild and
// the relayout are held back by comparisons and run only when their input has changed.
void CutAnimationBar::refresh() {
    const CutAnimation& a = controller_.animation();
    const bool showMessage = a.message().has_value();
    if (showMessage) message_->setText(QString::fromStdString(*a.message()));
    // Must be read before setVisible() below changes the answer. isVisibleTo() gives the row's own
    // state even while the whole bar is hidden, where isVisible() would be false either way.
    const bool layoutChanged = messageRow_->isVisibleTo(this) != showMessage;
    messageRow_->setVisible(showMessage);
    transportRow_->setVisible(!showMessage);
    settingsRow_->setVisible(!showMessage);
    statusRow_->setVisible(!showMessage);
    playButton_->setIcon(symbolIcon(a.playing() ? "pause.fill" : "play.fill"));
    playButton_->setToolTip(a.playing() ? QStringLiteral("Pause (Space)") : QStringLiteral("Play (Space)"));
    timeLabel_->setText(QString::fromStdString(clock(a.time())));
    durationLabel_->setText(QString::fromStdString(clock(a.duration())));
    const CutTimeline* timeline = a.timeline();
    durationLabel_->setToolTip(timeline && timeline->untimed()
                                   ? QString::fromStdString(JobTimeEstimate::untimedNote(timeline->untimed()->line))
                                   : QString());
    const QString speed = QString::fromStdString(speedLabel(a.speed()));
    // Uses the width class stored by the last relayout(), which writes the same text again when
    // the class changes.
    speedButton_->setText(fit_ == Fit::wide ? QStringLiteral("Speed ") + speed : speed);
    if (microButton_->isChecked() != a.microAdjust()) microButton_->setChecked(a.microAdjust());
    toolpathsButton_->setVisible(!a.markers().empty());
    // Rebuilding only on a real difference keeps an open menu's entries in place through ordinary
    // refreshes.
    if (a.markers() != shownMarkers_ || a.programTitles() != shownTitles_) {
        shownMarkers_ = a.markers();
        shownTitles_ = a.programTitles();
        // clear() deletes the actions the menu owns, and their connections go with them.
        toolpathsMenu_->clear();
        const auto titles = toolpathTitles(shownMarkers_, shownTitles_);
        for (std::size_t k = 0; k < titles.size(); ++k) {
            // Copied for the lambda, so an entry does not depend on shownMarkers_, which a later
            // refresh replaces.
            const double t = shownMarkers_[k].time;
            QAction* act = toolpathsMenu_->addAction(outside::menuText(
                OutsideText::name(titles[k]), toolpathsMenu_->fontMetrics(), outside::roomWidth(toolpathsMenu_->fontMetrics())));
            connect(act, &QAction::triggered, this, [this, t] { setTimeHeld(t); });
        }
    }
    const CutAnimation::Readout& r = a.readout();
    where_->setText(OutsideText::name(r.program).text() + QString::fromUtf8(" \u00B7 ") + OutsideText::name(r.toolpath).text());
    moving_->setText(QString::fromStdString(r.moving));
    // Decided by how the move's text begins, so rewording those texts where they are made would
    // silently drop the warning colour.
    const bool working = r.moving.starts_with("Cut") || r.moving.starts_with("Burn");
    ViewStyle::tint(moving_, [working](QPalette& p) {
        p.setColor(QPalette::WindowText, working ? ViewStyle::warningText(p) : p.color(QPalette::PlaceholderText));
    });
    position_->setText(QString::fromStdString(r.position));
    feed_->setText(QString::fromStdString(r.feed));
    // placeStatus() leaves a hidden feed label out of its sum, so this has to be settled before it
    // runs.
    feed_->setVisible(!r.feed.empty());
    // A program's line may carry a comment from elsewhere.
    const OutsideText programLine = OutsideText::line(r.line);
    // The program text is filled in last. Filled in first, a "%2" inside it could be taken for a
    // place marker by the next arg().
    line_->setText(QStringLiteral("Line %1:  %2").arg(r.lineNumber).arg(programLine.text()));
    line_->setToolTip(programLine.text());
    // The message has come or gone, so the picker and the whole-job button have to change rows.
    if (layoutChanged) relayout();
    // Runs on each refresh, because the widths of the status texts change from move to move even
    // when the bar's width does not.
    placeStatus();
    update();
}

// Works out the arrangement from the width and the message alone, then takes the movable widgets
// out and puts them back in order, so the result does not depend on the previous arrangement.
void CutAnimationBar::relayout() {
    fit_ = fit(width());
    const bool wide = fit_ == Fit::wide;
    const bool showMessage = controller_.animation().message().has_value();
    settingsLine_->setSpacing(wide ? 12 : 8);
    for (QToolButton* b : {microButton_, toolpathsButton_, wholeJobButton_}) PreviewLabelStyle{!wide}.apply(*b);
    // An earlier call may have left the button in either layout, and the picker below in any of
    // three.
    removeFromLayouts(wholeJobButton_, {settingsLine_, messageLayout_});
    removeFromLayouts(picker_, {settingsLine_, settingsColumn_, messageLayout_});
    // Empty the line and fill it again in order.
    while (settingsLine_->count() > 0) delete settingsLine_->takeAt(0);
    // Deleting what takeAt() returns frees only the layout items; the buttons are still alive and
    // can be added again.
    settingsLine_->addWidget(speedButton_);
    settingsLine_->addWidget(microButton_);
    settingsLine_->addWidget(toolpathsButton_);
    if (showMessage) {
        // addWidget() also makes the message row the widget's parent, so from here on it is shown
        // and hidden with that row.
        messageLayout_->addWidget(wholeJobButton_);
        messageLayout_->addWidget(picker_);
    } else {
        settingsLine_->addWidget(wholeJobButton_);
        // Too narrow for one line: the picker goes below, and the stretch keeps the buttons at the
        // left.
        if (fit_ == Fit::narrow) {
            settingsLine_->addStretch(1);
            settingsColumn_->addWidget(picker_);
        } else {
            settingsLine_->addSpacing(wide ? 12 : 8);
            settingsLine_->addWidget(picker_, 1);
        }
    }
    // The speed text depends on the width class, which a resize can change without any signal from
    // the animation.
    const CutAnimation& a = controller_.animation();
    const QString speed = QString::fromStdString(speedLabel(a.speed()));
    speedButton_->setText(wide ? QStringLiteral("Speed ") + speed : speed);
    placeStatus();
}

// Adds the labels' full widths and the 10 pixel gaps between them: 20 for the two gaps among the
// first three, and 10 more with a visible feed. Widths of 150, 60 and 120 without a feed give 350.
void CutAnimationBar::placeStatus() {
    // The status and the G-code line side by side when both fit.
    const int statusWidth = where_->sizeHint().width() + moving_->sizeHint().width() + position_->sizeHint().width() +
                            (feed_->isVisibleTo(this) ? feed_->sizeHint().width() + 10 : 0) + 20;
    // 12 is the gap between the two parts, 120 the G-code line's minimum, and 20 the bar's left
    // and right margins. A status of 350 therefore needs a bar at least 502 pixels wide; below
    // that the parts are stacked.
    const bool side = statusWidth + 12 + 120 <= width() - 20;
    statusLayout_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    statusLayout_->setSpacing(side ? 12 : 4);
}

// Runs even when the width class stays the same, since placeStatus() depends on the exact width.
void CutAnimationBar::resizeEvent(QResizeEvent*) { relayout(); }

// The arrow keys are watched only while the bar is shown; hideEvent() undoes the install().
void CutAnimationBar::showEvent(QShowEvent*) {
    arrowKeys_->install();
    refresh();
    relayout();
}

void CutAnimationBar::hideEvent(QHideEvent*) { arrowKeys_->remove(); }

void CutAnimationBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Read from the palette at each paint, so a change of theme is picked up.
    QColor plate = palette().color(QPalette::Window);
    plate.setAlphaF(0.92);
    p.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    p.setBrush(plate);
    // The half pixel inset keeps the thin outline inside the widget, where it would otherwise be
    // clipped at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace quarn
