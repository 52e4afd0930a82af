/*
 * Shows the controller's console log, the macro buttons with their editor, the command field and
 * the line naming the controller. State lives in the controller's fields: widgets send user
 * actions to it, and its `changed` signal, with a mask of topics, brings them back through
 * refresh. ConsoleLinesModel turns each new set of visible lines into small row changes where it
 * can. Macros are the exception: MachineConsole holds them itself and hands the full set to
 * onSaveMacros_ after an edit or a reset. The header button's checked state decides whether the
 * body shows.
 */
#include "QuarnUI/machine/widgets/MachineConsole.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnUI/model/MachineControllerObject.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

QFont consoleMono(const QFont& base, ViewStyle::TextStyle style) {
    QFont f = ViewStyle::font(style, base);
    f.setFamily(QStringLiteral("DejaVu Sans Mono"));
    // The hint lets Qt pick another fixed-width font where the named family is not installed.
    f.setStyleHint(QFont::Monospace);
    return f;
}

// A controller's replies and messages, and a program's lines with their
// comments, are the controller's and the file's words.
QString consoleRowText(const ConsoleEntry& entry) {
    const QString text = OutsideText::line(entry.text).text();
    // The prefix marks sent lines and errors in the text itself, so the colour is not the only
    // sign. Received lines fall out of the switch and stay bare.
    switch (entry.kind) {
    case ConsoleEntry::Kind::sent: return QStringLiteral("> ") + text;
    case ConsoleEntry::Kind::error: return QStringLiteral("! ") + text;
    case ConsoleEntry::Kind::received: break;
    }
    return text;
}

// Covers tab and every Unicode space separator, the no-break space among them, but not line
// breaks, which are control characters or separators of other categories.
bool isConsoleBlank(QChar c) { return c == QChar('\t') || c.category() == QChar::Separator_Space; }

} // namespace

ConsoleLinesModel::ConsoleLinesModel(MachineControllerObject& controller, QObject* parent)
    : QAbstractListModel(parent), controller_(controller) {
    refresh();
}

int ConsoleLinesModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent must report zero rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ConsoleLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case Qt::ForegroundRole: {
        const auto kind = static_cast<ConsoleEntry::Kind>(row.kind);
        if (kind == ConsoleEntry::Kind::sent) return QColor(QStringLiteral("#1f6fd1"));
        if (kind == ConsoleEntry::Kind::error) return QColor(QStringLiteral("#d12c2c"));
        // The controller's replies are what the log is read for: dimmed they looked like a disabled list.
        return {};
    }
    case Qt::UserRole:
        return row.id;
    default:
        return {};
    }
}

// Compares ids only, so a line whose text changed under the same id would keep its old row. The
// binary search needs rows_ in ascending id order. Example: rows 3, 4, 5, 6 and visible 5, 6, 7
// give dropped 2 and kept 2; rows 0 to 1 are removed and one row is inserted at 2.
void ConsoleLinesModel::refresh() {
    const auto& c = controller_.controller();
    const auto visible = c.fields().console.visible(c.fields().showStatusPolls);
    // The old rows still shown are a run at their front cut off, then new lines at the back.
    std::size_t dropped = rows_.size();
    if (!visible.empty()) {
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), visible.front().id,
                                         [](const Row& r, long long id) { return r.id < id; });
        dropped = static_cast<std::size_t>(at - rows_.begin());
    }
    const std::size_t kept = rows_.size() - dropped;
    // If more rows would stay than are visible, the loop must not run, as it would index past the
    // end of visible.
    bool matches = kept <= visible.size();
    for (std::size_t k = 0; matches && k < kept; ++k) matches = rows_[dropped + k].id == visible[k].id;
    // Happens when lines appear or vanish in the middle, as when status polls are switched on:
    // rows 1, 3 against visible 1, 2, 3 differ at the second place. A reset makes the view lose
    // its selection, so it is kept for this case.
    if (!matches) {
        ++resets_;
        beginResetModel();
        rows_.clear();
        for (const auto& line : visible)
            rows_.push_back({line.id, static_cast<int>(line.entry.kind), consoleRowText(line.entry)});
        endResetModel();
        return;
    }
    // Qt wants a non-empty range, hence the guard here and on the insertion. Removal goes first
    // because `kept` is the insertion row only once the old front rows are gone.
    if (dropped > 0) {
        beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(dropped));
        endRemoveRows();
    }
    if (visible.size() > kept) {
        beginInsertRows({}, static_cast<int>(kept), static_cast<int>(visible.size()) - 1);
        for (std::size_t k = kept; k < visible.size(); ++k)
            rows_.push_back({visible[k].id, static_cast<int>(visible[k].entry.kind), consoleRowText(visible[k].entry)});
        endInsertRows();
    }
}

MacroEditor::MacroEditor(const Macro& macro, std::function<void(const Macro&)> onSave, QWidget* parent)
    : QDialog(parent), onSave_(std::move(onSave)) {
    setWindowTitle(QStringLiteral("Macro"));
    setMinimumSize(380, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Macro"), this);
    QFont tf = ViewStyle::font(ViewStyle::TextStyle::headline, font(), true);
    tf.setPointSizeF(tf.pointSizeF() * 1.25);
    tf.setBold(true);
    title->setFont(tf);
    layout->addWidget(title);
    name_ = new QLineEdit(QString::fromStdString(macro.name), this);
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setAccessibleName(QStringLiteral("Name"));
    layout->addWidget(name_);
    auto* note = new QLabel(
        QStringLiteral("Lines to send, one per line. Each waits for the controller's ok before the next goes."), this);
    note->setWordWrap(true);
    note->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    ViewStyle::tint(note, [](QPalette& np) { np.setColor(QPalette::WindowText, ViewStyle::secondary(np)); });
    layout->addWidget(note);
    QStringList joined;
    for (const auto& line : macro.lines) joined << QString::fromStdString(line);
    text_ = new QPlainTextEdit(joined.join(QChar('\n')), this);
    text_->setFont(consoleMono(font(), ViewStyle::TextStyle::callout));
    text_->setMinimumHeight(120);
    layout->addWidget(text_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(save_);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &MacroEditor::saveMacro);
    // Save needs a name that is more than blanks. The direct call after connecting sets the state
    // for the initial text, which was in place before the connection.
    const auto update = [this] { save_->setEnabled(!trimmedBlanks(name_->text()).isEmpty()); };
    connect(name_, &QLineEdit::textChanged, this, update);
    update();
}

// The second loop stops at first, so text made up of blanks gives an empty string instead of
// crossing over.
QString MacroEditor::trimmedBlanks(const QString& text) {
    qsizetype first = 0, last = text.size();
    while (first < last && isConsoleBlank(text[first])) ++first;
    while (last > first && isConsoleBlank(text[last - 1])) --last;
    return text.mid(first, last - first);
}

// Splits at line breaks, trims each piece and drops empty ones: "G0 X1", a blank line and "  M5 "
// give "G0 X1" and "M5".
std::vector<std::string> MacroEditor::lines(const QString& text) {
    std::vector<std::string> out;
    QString piece;
    const auto flush = [&] {
        const QString t = trimmedBlanks(piece);
        if (!t.isEmpty()) out.push_back(t.toStdString());
        piece.clear();
    };
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Line feed, vertical tab, form feed, carriage return, next line, and the Unicode line and
        // paragraph separators. A carriage return with a line feed flushes twice, but the second
        // piece is empty and is dropped.
        if (u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029) flush();
        else piece += c;
    }
    // The last line usually has no break after it and would be lost without this.
    flush();
    return out;
}

// Repeats the button's condition, so a call that does not come from a click cannot save a nameless
// macro. An empty list of lines is accepted.
void MacroEditor::saveMacro() {
    if (!save_->isEnabled()) return;
    Macro m;
    m.name = trimmedBlanks(name_->text()).toStdString();
    m.lines = lines(text_->toPlainText());
    if (onSave_) onSave_(m);
    accept();
}

MachineConsole::MachineConsole(MachineControllerObject& controller, bool expanded, std::vector<Macro> macros,
                               ControllerFamily family, std::function<void(const std::vector<Macro>&)> onSaveMacros,
                               QWidget* parent)
    : QWidget(parent), controller_(controller), macros_(std::move(macros)), family_(family),
      onSaveMacros_(std::move(onSaveMacros)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Spacing is left to the body's own layout, so a closed console takes no more than its header.
    outer->setSpacing(0);
    // Its rows keep their natural heights; the log has its own.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    header_ = new QToolButton(this);
    header_->setText(QStringLiteral("Console"));
    header_->setCheckable(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setAutoRaise(true);
    outer->addWidget(header_);
    body_ = new QWidget(this);
    outer->addWidget(body_);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);

    auto* macroRow = new QHBoxLayout;
    macroRow->setSpacing(8);
    for (int k = 0; k < Macro::buttonCount; ++k) {
        auto* button = new QPushButton(body_);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        // The macro is looked up at click time, so an edited or reset macro runs without
        // reconnecting the button.
        connect(button, &QPushButton::clicked, this, [this, k] { controller_.controller().run(buttons()[k]); });
        connect(button, &QWidget::customContextMenuRequested, this,
                [this, k, button](const QPoint& at) { showMenu(k, button->mapToGlobal(at)); });
        macroButtons_.push_back(button);
        macroRow->addWidget(button);
    }
    spinner_ = new QProgressBar(body_);
    // An empty range makes the bar a busy indicator with no percentage.
    spinner_->setRange(0, 0);
    spinner_->setMaximumWidth(40);
    spinner_->setTextVisible(false);
    macroRow->addWidget(spinner_);
    running_ = new QLabel(body_);
    running_->setTextFormat(Qt::PlainText);
    running_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    macroRow->addWidget(running_);
    macroRow->addStretch(1);
    layout->addLayout(macroRow);

    log_ = new QListView(body_);
    model_ = new ConsoleLinesModel(controller_, this);
    log_->setModel(model_);
    log_->setFixedHeight(160);
    // Lets the view measure one row and reuse the size, which matters for a long log. It holds
    // because every row is one unwrapped line in the same font.
    log_->setUniformItemSizes(true);
    log_->setSpacing(0);
    log_->setFont(consoleMono(font(), ViewStyle::TextStyle::caption));
    log_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    log_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    log_->setWordWrap(false);
    layout->addWidget(log_);
    // New lines and full rebuilds bring the end into view; removing old rows at the front does not
    // scroll by itself.
    connect(model_, &QAbstractItemModel::rowsInserted, log_, [this] { log_->scrollToBottom(); });
    connect(model_, &QAbstractItemModel::modelReset, log_, [this] { log_->scrollToBottom(); });

    auto* commandRow = new QHBoxLayout;
    command_ = new QLineEdit(body_);
    command_->setFont(consoleMono(font(), ViewStyle::TextStyle::callout));
    command_->setPlaceholderText(placeholder(family_));
    command_->setToolTip(QStringLiteral("Return sends. Up and down arrows recall earlier commands. While a job runs, "
                                        "only ! (hold), ~ (resume) and ^X (soft reset) are sent."));
    command_->installEventFilter(this);
    commandRow->addWidget(command_, 1);
    send_ = new QPushButton(QStringLiteral("Send"), body_);
    commandRow->addWidget(send_);
    layout->addLayout(commandRow);
    connect(send_, &QPushButton::clicked, this, &MachineConsole::send);
    // Typing only affects whether Send is enabled. Any topic without the console bit does, as it
    // keeps refresh from going through the log on each keystroke.
    connect(command_, &QLineEdit::textChanged, this, [this] { refresh(LaserController::Topic::connection); });

    auto* bottom = new QHBoxLayout;
    polls_ = new QCheckBox(QStringLiteral("Show status polls"), body_);
    polls_->setToolTip(
        QStringLiteral("Also log the ? status requests and the <\u2026> reports they bring back, several a second"));
    bottom->addWidget(polls_);
    bottom->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("Clear"), body_);
    copy_ = new QPushButton(QStringLiteral("Copy"), body_);
    copy_->setToolTip(QStringLiteral("Copy the console, to paste into a message or a bug report"));
    bottom->addWidget(clear_);
    bottom->addWidget(copy_);
    layout->addLayout(bottom);
    for (QWidget* w : std::initializer_list<QWidget*>{polls_, clear_, copy_})
        w->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    connect(polls_, &QCheckBox::toggled, this, [this](bool on) { controller_.controller().setShowStatusPolls(on); });
    connect(clear_, &QPushButton::clicked, this, [this] { controller_.controller().clearConsole(); });
    // Takes the log from the controller with the same status poll choice as the view, whatever
    // rows are selected.
    connect(copy_, &QPushButton::clicked, this, [this] {
        const auto& f = controller_.controller().fields();
        QClipboard* board = QApplication::clipboard();
        board->clear();
        board->setText(QString::fromStdString(f.console.text(f.showStatusPolls)));
    });

    connect(header_, &QToolButton::toggled, this, [this](bool open) {
        header_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body_->setVisible(open);
        Q_EMIT expandedChanged(open);
    });
    header_->setChecked(expanded);
    // Set by hand as well, because setChecked(false) on a button that is already unchecked emits
    // no `toggled` and the handler above would not run.
    header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(expanded);
    connect(&controller_, &MachineControllerObject::changed, this, &MachineConsole::refresh);
    // All bits set, so the first pass fills every part whatever its topic.
    refresh(~0u);
}

// The lookup is passed in, so the rule can be run without touching the real environment. The first
// variable must equal "open" exactly; the second counts when it is set at all, even to an empty
// value.
bool MachineConsole::openAtLaunch(const std::function<std::optional<QString>(const char*)>& environment) {
    if (environment("QUARN_CONSOLE") == QStringLiteral("open")) return true;
    return environment("QUARN_FAKE_MACHINE").has_value();
}

bool MachineConsole::openAtLaunch() {
    return openAtLaunch([](const char* name) -> std::optional<QString> {
        // qEnvironmentVariable alone gives an empty string for an unset name too, so this test is
        // what tells unset from empty.
        if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
        return qEnvironmentVariable(name);
    });
}

QString MachineConsole::placeholder(ControllerFamily family) {
    switch (family) {
    case ControllerFamily::marlin: return QStringLiteral("Command, e.g. M114 or G0 X10");
    case ControllerFamily::buildbotics: return QStringLiteral("Command, e.g. G0 X10");
    case ControllerFamily::grbl: break;
    }
    return QStringLiteral("Command, e.g. $$ or G0 X10");
}

bool MachineConsole::isExpanded() const { return header_->isChecked(); }
// Goes through the header's `toggled` handler, so a real change also emits expandedChanged, while
// setting the present state does nothing.
void MachineConsole::setExpanded(bool expanded) { header_->setChecked(expanded); }

// Replaces the macros without calling onSaveMacros_, since they come from the owner here.
void MachineConsole::setMacros(std::vector<Macro> macros) {
    macros_ = std::move(macros);
    refresh(LaserController::Topic::connection);
}

// Callers index the result with slots from 0 up to Macro::buttonCount, so it has to hold at least
// that many entries.
std::vector<Macro> MachineConsole::buttons() const { return Macro::buttons(macros_, family_); }

// The connection is tested again because Return reaches this without passing through the Send
// button and its enabled state. Clearing the field fires textChanged, which greys Send out.
void MachineConsole::send() {
    auto& c = controller_.controller();
    if (!c.fields().connected) return;
    const QString text = command_->text();
    if (text.isEmpty()) return;
    c.sendTyped(text.toStdString());
    command_->clear();
}

bool MachineConsole::eventFilter(QObject* watched, QEvent* event) {
    if (watched == command_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Handled here: the field would pass Return on to the window's default action.
            send();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            auto& c = controller_.controller();
            const auto recalled = key->key() == Qt::Key_Up ? c.previousCommand() : c.nextCommand();
            // With nothing to recall the typed text stays as it is. The key is swallowed either
            // way.
            if (recalled) command_->setText(QString::fromStdString(*recalled));
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Returns at once with the dialog open; it deletes itself when closed, so the pointer must not be
// kept beyond that.
MacroEditor* MachineConsole::editMacro(int slot) {
    auto* editor = new MacroEditor(buttons()[static_cast<std::size_t>(slot)], [this, slot](const Macro& m) {
        // Read again at save time, so changes made to other slots while the editor was open are
        // kept. What is stored and saved is the full row of buttons, not just this slot.
        auto all = buttons();
        all[static_cast<std::size_t>(slot)] = m;
        macros_ = all;
        if (onSaveMacros_) onSaveMacros_(all);
        refresh(LaserController::Topic::connection);
    }, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    editor->open();
    return editor;
}

// Takes the default for this slot and the current family, then stores and saves the whole row as
// an edit does.
void MachineConsole::resetMacro(int slot) {
    auto all = buttons();
    all[static_cast<std::size_t>(slot)] = Macro::defaults(family_)[static_cast<std::size_t>(slot)];
    macros_ = all;
    if (onSaveMacros_) onSaveMacros_(all);
    refresh(LaserController::Topic::connection);
}

void MachineConsole::showMenu(int slot, const QPoint& at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Edit Macro\u2026"), this, [this, slot] { editMacro(slot); });
    const Macro fallback = Macro::defaults(family_)[static_cast<std::size_t>(slot)];
    QAction* reset = menu.addAction(QStringLiteral("Reset to ") + QString::fromStdString(fallback.name), this,
                                    [this, slot] { resetMacro(slot); });
    // Greyed out while the slot already equals its default.
    reset->setEnabled(buttons()[static_cast<std::size_t>(slot)] != fallback);
    // exec blocks until the menu closes, which is what lets the menu live on the stack.
    menu.exec(at);
}

// Only the log is gated by topics; everything else is set again on every call. Callers that need
// just the buttons updated pass a topic without the console bit.
void MachineConsole::refresh(std::uint32_t topics) {
    const auto& f = controller_.controller().fields();
    if (topics & LaserController::Topic::console) model_->refresh();
    const auto all = buttons();
    for (int k = 0; k < Macro::buttonCount; ++k) {
        const Macro& m = all[static_cast<std::size_t>(k)];
        auto* b = macroButtons_[static_cast<std::size_t>(k)];
        // A nameless macro is numbered from one, so slot 0 reads "Macro 1".
        b->setText(m.name.empty() ? QStringLiteral("Macro %1").arg(k + 1) : QString::fromStdString(m.name));
        QStringList lines;
        for (const auto& line : m.lines) lines << QString::fromStdString(line);
        b->setToolTip(lines.join(QStringLiteral("  ")) + QStringLiteral(" \u2014 right-click or long-press to edit"));
        // One macro at a time: the whole row is disabled while any is running, and also without a
        // connection.
        b->setEnabled(f.connected && !f.macroRunning);
    }
    spinner_->setVisible(f.macroRunning.has_value());
    running_->setVisible(f.macroRunning.has_value());
    if (f.macroRunning) running_->setText(QString::fromStdString(*f.macroRunning));
    send_->setEnabled(f.connected && !f.awaitsReset && !command_->text().isEmpty());
    {
        // Without the blocker, showing the controller's value would fire `toggled` and send it
        // straight back to the controller.
        const QSignalBlocker block(polls_);
        polls_->setChecked(f.showStatusPolls);
    }
    const bool any = !f.console.lines().empty();
    clear_->setEnabled(any);
    copy_->setEnabled(any);
}

ControllerLine::ControllerLine(MachineControllerObject& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Controller"), this);
    title->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    ViewStyle::tint(title, [](QPalette& tp) { tp.setColor(QPalette::WindowText, ViewStyle::secondary(tp)); });
    layout->addWidget(title, 0, Qt::AlignTop);
    value_ = new QLabel(this);
    value_->setTextFormat(Qt::PlainText);
    value_->setWordWrap(true);
    value_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    // Ignoring the text's own width keeps a long controller name from widening the panel; it wraps
    // in the space the layout gives.
    value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(value_, 1, Qt::AlignTop);
    setObjectName(QStringLiteral("controllerLine"));
    // Other topics, such as new console lines, are skipped because they are not what this line
    // follows.
    connect(&controller_, &MachineControllerObject::changed, this, [this](std::uint32_t topics) {
        if (topics & (LaserController::Topic::connection | LaserController::Topic::status)) refresh();
    });
    refresh();
}

QString ControllerLine::value() const { return value_->text(); }

// Picks the best text there is: the identified name, then what the controller object holds from
// before identification, then a fixed phrase. That phrase is "Not identified" once there is a
// notice and "Identifying…" until then.
void ControllerLine::refresh() {
    const auto& f = controller_.controller().fields();
    if (f.identity)
        value_->setText(OutsideText::name(f.identity->name()).text());
    else if (const auto held = controller_.controller().heldBeforeIdentity())
        value_->setText(OutsideText::line(*held).text());
    else
        value_->setText(f.controllerNotice ? QStringLiteral("Not identified") : QStringLiteral("Identifying\u2026"));
    // Dimmed until the controller is known, in whichever scheme is in force.
    const bool known = f.identity.has_value();
    ViewStyle::tint(value_, [known](QPalette& p) {
        if (!known) p.setColor(QPalette::WindowText, ViewStyle::secondary(p));
    });
    // Set on each refresh because it includes the value, which would otherwise go stale for screen
    // readers.
    setAccessibleName(QStringLiteral("Controller ") + value_->text());
}

} // namespace quarn
