#include <QPushButton>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QHideEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnKit/Widgets/SchemeText.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnUI/cloud/CloudFilesSheet.h"
#include "QuarnUI/cloud/CloudPickPresenter.h"
#include "QuarnUI/machine/resume/ResumeFromSheet.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/machine/widgets/ConnectionRow.h"
#include "QuarnUI/machine/widgets/MachineConsole.h"
#include "QuarnUI/machine/widgets/MachineHeader.h"
#include "QuarnUI/machine/widgets/MachineWidgetParts.h"
#include "QuarnUI/machine/widgets/WifiHelpCards.h"
#include "QuarnUI/machine/widgets/WindowGrowth.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/machine/windows/MachineWindows.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

namespace {

// A disabled button hears no click; its filter still sees the mouse.
class DisabledClick : public QObject {
  public:
    DisabledClick(QPushButton* button, std::function<void()> clicked)
        : QObject(button), button_(button), clicked_(std::move(clicked)) {
        button->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && event->type() == QEvent::MouseButtonRelease && !button_->isEnabled() &&
            button_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
            clicked_();
        return false;
    }

  private:
    QPushButton* button_;
    std::function<void()> clicked_;
};

} // namespace

MachineEditors::Editor<RouterMachine>::Open& MachineEditors::router() {
    static Editor<RouterMachine>::Open open;
    return open;
}

MachineEditors::Editor<LaserMachine>::Open& MachineEditors::laser() {
    static Editor<LaserMachine>::Open open;
    return open;
}

std::function<void(QWidget*)>& MachineEditors::laserMaterials() {
    static std::function<void(QWidget*)> open;
    return open;
}

MachineWindowBase::FilePicker& MachineWindowBase::filePicker() {
    static FilePicker picker = [](QWidget* window) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(
            window, QStringLiteral("Run a G-code File"), {},
            QStringLiteral("G-code (*.nc *.gcode *.gc *.ngc *.tap *.txt);;All files (*)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    return picker;
}

TaskQueue& MachineWindowBase::resumeWork() {
    if (!resumeWork_) resumeWork_ = std::make_unique<QtTaskQueue>("com.quarn.resume-plan");
    return *resumeWork_;
}

MachineWindowBase::MachineWindowBase(Facets facets, LaserController& controller, MachineKind kind,
                                     QString headerNoun, std::string rowNoun, double wideWidth, QWidget* parent)
    : QWidget(parent), kind_(kind),
      object_(std::make_unique<MachineControllerObject>(controller.shared_from_this())),
      wifiHelp_(facets.clock, rowNoun, ""), headerNoun_(std::move(headerNoun)), rowNoun_(std::move(rowNoun)),
      wideWidth_(wideWidth), facets_(facets) {
    cloudPicks_ = new CloudPickPresenter(
        this, [this] { return cloudPick_; },
        [this](std::optional<CloudPick> pick) {
            cloudPick_ = std::move(pick);
            cloudPicks_->refresh();
        },
        [this](const CloudPick& pick, CloudFilesSheet::Finish finish, QWidget* parent) {
            return new CloudFilesSheet(facets_.imports.cloudFiles(), facets_.clock, pick, std::move(finish), std::nullopt,
                                       parent);
        });
}

MachineWindowBase::~MachineWindowBase() {
    // The views go before the controller object they listen to.
    delete resumeSheet_.data();
    // Its thread ends here, once the sheet that posts to it is gone.
    resumeWork_.reset();
    if (cards_) cards_->removeEventFilter(this);
    if (content_) content_->removeEventFilter(this);
    cards_ = nullptr;
    problem_ = nullptr;
    delete scroll_;
    scroll_ = nullptr;
    delete keys_;
    keys_ = nullptr;
}

LaserController& MachineWindowBase::controller() const { return object_->controller(); }

void MachineWindowBase::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(18, 18, 18, 18);
    column_->setSpacing(16);

    headerSlot_ = new QVBoxLayout;
    headerSlot_->setContentsMargins(0, 0, 0, 0);
    column_->addLayout(headerSlot_);
    rebuildHeader();

    connection_ = new MachineConnectionRow(*object_, savedPort(), QString::fromStdString(rowNoun_),
                                           [this] { connectMachine(); });
    connectionCard_ = new MachineCard(QStringLiteral("Connection"), connection_);
    column_->addWidget(connectionCard_);

    wifiHelpCard_ = new WifiJoinHelpCard(wifiHelp_, [this](const std::string& host, std::optional<std::uint16_t> port) {
        foundAddress(host, port);
    });
    column_->addWidget(wifiHelpCard_);

    // The problem line floats in the space the column keeps between the
    // connection and the cards below it; only a message taller than that
    // space opens the column (problemRoom_) by the difference.
    problem_ = new SymbolLine(QStringLiteral("exclamationmark.triangle.fill"), QColor(0xE8, 0x7A, 0x00),
                              warningTextColour, ViewStyle::TextStyle::callout, content_);
    problem_->setObjectName(QStringLiteral("connectionProblem"));
    problem_->hide();
    problemRoom_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->addItem(problemRoom_);

    cards_ = new ControllerCards(*object_, hasEditor() ? std::function<void()>([this] { openEditor(); })
                                                       : std::function<void()>());
    column_->addWidget(cards_);
    // Whatever moves the space's edges moves the cards, or changes the width.
    cards_->installEventFilter(this);
    content_->installEventFilter(this);

    addSections(column_);

    console_ = new MachineConsole(*object_, MachineConsole::openAtLaunch(), macros(), family(),
                                  [this](const std::vector<Macro>& edited) { saveMacros(edited); });
    column_->addWidget(new MachineCard(std::nullopt, console_));
    growth_ = new GrowWindowToFit(*content_, console_->isExpanded());
    connect(console_, &MachineConsole::expandedChanged, this, [this](bool on) { growth_->setActive(on); });

    column_->addWidget(secondaryCaption(safetyNote(), ViewStyle::TextStyle::caption, content_));
    column_->addStretch(1);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_);

    keys_ = new JogKeys(*object_, *this, jogSettings());
    connect(object_.get(), &MachineControllerObject::changed, this, [this](std::uint32_t topics) { refresh(topics); });
    // A burst of model changes (a material test's toolpaths computed one by
    // one) is one refresh: each rebuilds the job's summary and notices.
    connect(&facets_.changes, &ModelChanges::changed, this, [this](ModelChanges::Change) {
        if (modelRefreshQueued_) return;
        modelRefreshQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                modelRefreshQueued_ = false;
                refresh(0);
            },
            Qt::QueuedConnection);
    });
    wifiHelp_.onChange = [this] { refresh(LaserController::Topic::connection); };
    refresh(~0u);
}

void MachineWindowBase::rebuildHeader() {
    auto list = machineList();
    if (header_ && list == shownMachines_) return;
    shownMachines_ = list;
    std::vector<MachineHeader::Machine> machines;
    for (const auto& [id, name] : list) machines.push_back({id, name});
    delete header_;
    header_ = new MachineHeader(*object_, headerNoun_, machines, selectionID(), summary(), headerActions());
    header_->setCompact(compact_);
    connect(header_, &MachineHeader::selectionChanged, this, [this](const Uuid& id) { select(id); });
    headerSlot_->addWidget(header_);
}

void MachineWindowBase::clearProblem() { controller().setProblem(std::nullopt); }

void MachineWindowBase::refresh(std::uint32_t topics) {
    ++refreshes_;
    const auto& f = controller().fields();
    // A machine that changed in value is the one the controller works with.
    // Controller events alone never change it.
    const bool outside = topics == 0 || topics == ~0u;
    if (outside && isVisible()) {
        if (const std::string key = selectedKey(); key != usedKey_) {
            usedKey_ = key;
            useSelected();
        }
    }
    if (outside) rebuildHeader();
    // A machine added while connected would not be the one the controller talks to.
    if (addMenu_) addMenu_->setEnabled(!f.connected);
    if (topics & (LaserController::Topic::connection | LaserController::Topic::job) || topics == 0) {
        header_->setSpec(summary());
        const bool show = f.problem && !wifiHelp_.replacesProblem();
        const QString text = show ? QString::fromStdString(*f.problem) : QString();
        if (show != problem_->isVisible() || (show && text != problem_->text()))
            keepUnderPointer([&] {
                if (show) problem_->setText(text);
                problem_->setVisible(show);
                placeProblem();
            });
    }
    refreshWindow(topics);
}

bool MachineWindowBase::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == cards_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) ||
        (watched == content_ && event->type() == QEvent::Resize))
        placeProblem();
    return QWidget::eventFilter(watched, event);
}

void MachineWindowBase::placeProblem() {
    if (!problem_ || !cards_) return;
    const QMargins margins = column_->contentsMargins();
    const int width = std::max(content_->width() - margins.left() - margins.right(), 1);
    const int height = problem_->isHidden() ? 0 : problem_->heightForWidth(width);
    // The room comes from the line's height and the column's spacing alone,
    // never from where the column last put the cards: this runs inside the
    // moves and resizes of that layout, when its geometry is a step behind,
    // and a room worked out from it undid itself on the next pass.
    // An empty cards widget stands in the space with the column's spacing on both sides of it.
    const int kept = column_->spacing() * (cards_->sizeHint().height() > 0 ? 1 : 2);
    const int room = std::max(0, height + 2 * problemMargin - kept);
    if (room != problemRoom_->sizeHint().height()) {
        problemRoom_->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
        column_->invalidate();
    }
    if (problem_->isHidden()) return;
    QWidget* above = wifiHelpCard_->isVisible() ? static_cast<QWidget*>(wifiHelpCard_) : connectionCard_;
    // Centred in the space the column has once the room is laid out.
    const QRect place(margins.left(), above->geometry().bottom() + 1 + (kept + room - height) / 2, width, height);
    if (problem_->geometry() != place) problem_->setGeometry(place);
    problem_->raise();
}

// The problem line sits above the cards: as it comes, goes or changes height,
// the view scrolls by as much, so the control the pointer is on stays under it.
void MachineWindowBase::keepUnderPointer(const std::function<void()>& change) {
    QWidget* viewport = scroll_->viewport();
    const QPoint pointer = viewport->mapFromGlobal(QCursor::pos());
    const bool below = isVisible() && viewport->rect().contains(pointer) &&
                       pointer.y() >= problem_->mapTo(viewport, QPoint(0, 0)).y();
    const int before = cards_->mapTo(viewport, QPoint(0, 0)).y();
    change();
    if (!below) return;
    // Lay the column out now, so the shift is known before anything is painted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int shift = cards_->mapTo(viewport, QPoint(0, 0)).y() - before;
    if (shift == 0) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int wanted = bar->value() + shift;
    if (wanted > bar->maximum()) {
        // The column fits the window, so there is nothing to scroll: it is made
        // as much taller, with no scroll bar to narrow it, until the line goes.
        if (!padded_) scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        padded_ = true;
        content_->setMinimumHeight(content_->height() + wanted - bar->maximum());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    bar->setValue(wanted);
    if (padded_ && bar->value() <= 0) {
        padded_ = false;
        content_->setMinimumHeight(0);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void MachineWindowBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    usedKey_ = selectedKey();
    useSelected();
    wifiHelp_.bind(controller().wifiHelpHost(), [this] { connectMachine(); },
                   [this](const std::string& name) { learnNetwork(name); });
    appearWhenOnScreen(0);
    refresh(~0u);
}

void MachineWindowBase::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours worked out from the scheme (notes, symbols) are worked out again
    // once the switch has reached every widget.
    if (event->type() == QEvent::PaletteChange && !paletteRefreshQueued_) {
        paletteRefreshQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                paletteRefreshQueued_ = false;
                refresh(~0u);
            },
            Qt::QueuedConnection);
    }
}

bool MachineWindowBase::onScreen() const { return isVisible() && (!windowHandle() || windowHandle()->isExposed()); }

void MachineWindowBase::appearWhenOnScreen(int tries) {
    if (!isVisible()) return;
    // A manager that never maps it within five seconds gets the editor anyway.
    if (onScreen() || tries >= 250) {
        appeared();
        return;
    }
    // The first looks come on the next turns: an offscreen or quick platform exposes it at once.
    QTimer::singleShot(tries < 5 ? 0 : 20, this, [this, tries] { appearWhenOnScreen(tries + 1); });
}

void MachineWindowBase::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed, not minimised: a run of this window waiting for its toolpaths no longer starts.
    if (!event->spontaneous()) facets_.fields.clearPendingFieldRun(kind_);
}

void MachineWindowBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double width = event->size().width();
    const bool wide = width >= wideWidth_;
    const bool compact = width < 640;
    if (compact != compact_) {
        compact_ = compact;
        if (header_) header_->setCompact(compact);
    }
    if (wide != wide_) {
        wide_ = wide;
        wideChanged();
    }
}

void MachineWindowBase::presentResume(ResumeSheetModel::Request request) {
    if (resumeSheet_) return;
    auto* sheet = new ResumeFromSheet(
        *object_, std::move(request), facets_.document.project().job.units,
        [this](std::optional<double> safeZ, std::optional<double> plunge) { return resumeMachine(safeZ, plunge); },
        [this](const ResumePlan& plan, const StreamProgram& program, const ResumeSheetModel::Source& source) {
            resumeStart(plan, program, source);
        },
        facets_.clock, resumeWork(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    resumeSheet_ = sheet;
    sheet->open();
}

void MachineWindowBase::learnNetwork(const std::string& name) {
    MachineConnection connection = savedConnection();
    if (connection.ssid == name) return;
    connection.ssid = name;
    storeConnection(connection);
}

void MachineWindowBase::foundAddress(const std::string& host, std::optional<std::uint16_t> port) {
    MachineConnection connection = savedConnection();
    connection.address = host;
    if (port) connection.port = *port;
    storeConnection(connection);
}

void MachineWindowBase::startPlan(const ResumePlan& plan, const StreamProgram& program,
                                  const ResumeSheetModel::Source& source) {
    auto& c = controller();
    if (machineRunsFromCard() && c.cardChoice() == LaserController::CardChoice::useCard) {
        if (c.runFromCard(plan.lines, source.name, source.steps, false, {})) c.dismissResume();
        return;
    }
    LaserController::StreamJob job;
    job.lines = plan.lines;
    job.program = program;
    job.startLine = plan.line;
    job.preamble = int(plan.preamble.size());
    job.name = source.name;
    job.steps = source.steps;
    job.resumable = true;
    c.stream(job);
}

std::function<MachineWindowBase::RunChecks(const StreamProgram&)>
MachineWindowBase::checksLater(const std::vector<int>& textLines) const {
    const auto& c = controller();
    const bool card = machineRunsFromCard() && c.cardChoice() == LaserController::CardChoice::useCard;
    return [inputs = c.checkInputs(), card, textLines](const StreamProgram& program) {
        // A streamed job's lines carry the program's own numbers, a card run's those it is given.
        return RunChecks{std::make_shared<const LaserController::JobChecks>(LaserController::JobChecks::of(
                             inputs, program.lines, card ? textLines : program.textLines)),
                         card};
    };
}

void MachineWindowBase::runProgram(const StreamProgram& program, const std::string& name,
                                   const std::vector<std::string>& steps, std::function<void()> onStarted,
                                   const std::vector<int>& textLines, const RunChecks& checks) {
    auto& c = controller();
    if (machineRunsFromCard() && c.cardChoice() == LaserController::CardChoice::useCard) {
        c.runFromCard(program.lines, name, steps, true, onStarted, textLines, checks.card ? checks.checks : nullptr);
        return;
    }
    LaserController::StreamJob job;
    job.lines = program.lines;
    job.program = program;
    job.name = name;
    job.steps = steps;
    job.learn = true;
    job.resumable = true;
    job.onStarted = std::move(onStarted);
    if (!checks.card) job.checks = checks.checks;
    c.stream(job);
}

bool MachineWindowBase::zeroWaitsForJog() {
    if (!controller().jogUnderWay()) return false;
    controller().setProblem(std::string(MachineWindow::zeroWaitsForJog));
    return true;
}

void MachineWindowBase::sayWhyWhileJogging(QPushButton* button) {
    new DisabledClick(button, [this] {
        if (MachineWindow::canMove(MachineWindow::Gate::of(controller()))) zeroWaitsForJog();
    });
}

void MachineWindowBase::sendCommand(const MachineWindow::Command& command) {
    clearProblem();
    auto& session = controller().connection();
    if (auto* lines = std::get_if<std::vector<std::string>>(&command)) {
        if (lines->size() == 1) session.send(lines->front());
        else controller().send(*lines);
    } else if (auto* position = std::get_if<MachineWindow::SetWorkPosition>(&command)) {
        session.setWorkPosition(position->x, position->y, position->z);
    } else if (std::get<MachineWindow::SessionCall>(command) == MachineWindow::SessionCall::home) {
        session.home();
    } else {
        session.unlock();
    }
}

void MachineWindowBase::chooseAndRunFile() {
    CloudPick pick;
    pick.title = "Run a G-code File";
    pick.verb = "Run";
    pick.kinds = {CloudFileKind::gcode};
    const QPointer<MachineWindowBase> self(this);
    pick.local = [self] {
        if (!self) return;
        if (auto path = filePicker()(self)) self->runFile(*path);
    };
    pick.picked = [self](const std::string& path) {
        if (self) self->runFile(QString::fromStdString(path));
    };
    if (!facets_.imports.cloudFiles().offers(pick.kinds, std::nullopt)) return pick.local();
    cloudPick_ = std::move(pick);
    cloudPicks_->refresh();
}

void MachineWindowBase::runFile(const QString& path) {
    auto& c = controller();
    const std::string file = QFileInfo(path).fileName().toStdString();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        c.setProblem("Couldn't read " + file + ".");
        return;
    }
    const QByteArray bytes = in.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    const StreamProgram program = StreamProgram::imported(text.toStdString());
    if (program.lines.empty()) {
        c.setProblem(file + " has no G-code in it.");
        return;
    }
    runProgram(program, file, {}, {}, program.textLines, {});
    // Whatever the machine made of it, the file joins the account's files.
    facets_.imports.cloudFiles().imported(path.toStdString(), CloudFileKind::gcode, {});
}

} // namespace quarn

namespace quarn {
ResumeFromSheet* MachineWindowBase::resumeSheet() const { return resumeSheet_.data(); }
} // namespace quarn
