#pragma once

#include <functional>
#include <optional>

#include <QLabel>
#include <QWidget>

#include "QuarnUI/machine/widgets/RunCards.h"
#include "QuarnUI/look/ViewStyle.h"

class QCheckBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class Exports;
class Machines;
class ModelChanges;
class Toolpaths;
class CalmCard;
class MachineControllerObject;

// A symbol beside one line of plain text that wraps, even inside a word
// wider than the line (a long G-code line quoted whole). The symbol takes
// the tint, the text a colour of the same kind that reads in either scheme.
class SymbolLine : public QWidget {
    Q_OBJECT
public:
    SymbolLine(const QString& symbol, const QColor& tint, QColor (*textColour)(const QPalette&),
               ViewStyle::TextStyle style, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QLabel* label() const { return label_; }
    // The text as drawn: a break allowed in every long run of characters without a space.
    static QString breakable(const QString& text);

private:
    QLabel* label_;
    QString text_;
};

// The read-only controller card and the tool-change card.
class ControllerCards : public QWidget {
    Q_OBJECT
public:
    ControllerCards(MachineControllerObject& controller, std::function<void()> onPick, QWidget* parent = nullptr);
    AdviceCard* readOnlyCard() const;
    AdviceCard* toolChangeCard() const;

private:
    ControllerCardSlot* readOnly_;
    ControllerCardSlot* toolChange_;
};

// The card of a paused program (M0), worded for a laser-module change when
// the router's file combines both.
class ProgramPauseCard : public ControllerCardSlot {
    Q_OBJECT
public:
    ProgramPauseCard(MachineControllerObject& controller, std::function<bool()> forModule,
                     QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    std::function<bool()> forModule_;
    std::optional<bool> shownFor_;
};

// The memory-card switch, or the note that the board has no card.
class CardChoiceRow : public QWidget {
    Q_OBJECT
public:
    CardChoiceRow(MachineControllerObject& controller, std::function<bool()> runFromCard,
                  std::function<void(bool)> setRunFromCard, QWidget* parent = nullptr);
    QCheckBox* toggle() const { return toggle_; }
    QLabel* noCardNote() const { return noCard_; }
    void refresh();

private:
    MachineControllerObject& controller_;
    std::function<bool()> get_;
    std::function<void(bool)> set_;
    QCheckBox* toggle_;
    QLabel* caption_;
    QLabel* noCard_;
};

// A memory-card run from its upload to its end or failure.
class CardRunBlock : public QWidget {
    Q_OBJECT
public:
    explicit CardRunBlock(MachineControllerObject& controller, QWidget* parent = nullptr);
    void refresh();
    // The card shown for the phase (its objectName is the phase's identifier).
    QWidget* phaseView() const { return view_; }

private:
    void rebuild();
    MachineControllerObject& controller_;
    QVBoxLayout* layout_;
    QWidget* view_ = nullptr;
    int shownPhase_ = -1;
    bool shownJoined_ = false;
    bool shownConnected_ = false;
    QLabel* uploadText_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* runningText_ = nullptr;
    std::vector<QPushButton*> failedButtons_;
};

// The thin bar of lines sent, with its "Sent … of … lines" text.
class LineProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit LineProgressBar(QWidget* parent = nullptr);
    void set(std::int64_t sent, std::int64_t total);
    QString text() const { return text_->text(); }

private:
    QProgressBar* bar_;
    QLabel* text_;
};

// The card run, the streamed job's progress or the last job's result.
class JobProgressBlock : public QWidget {
    Q_OBJECT
public:
    explicit JobProgressBlock(MachineControllerObject& controller, QWidget* parent = nullptr);
    void refresh();
    LineProgressBar* lineProgress() const { return lines_; }
    CardRunBlock* cardBlock() const { return card_; }
    QLabel* lastResult() const { return result_; }
    int repaints() const { return refreshes_; }

private:
    MachineControllerObject& controller_;
    CardRunBlock* card_;
    QWidget* stream_;
    QLabel* jobLabel_;
    QProgressBar* bar_;
    QLabel* progressText_;
    LineProgressBar* lines_;
    QLabel* result_;
    int refreshes_ = 0;
};

// The whole job's progress across run-sheet steps comes with the run-sheet
// views; until they are registered nothing is shown.
struct WholeJobLineSlot {
    using Factory = std::function<QWidget*(const Exports& exports, const Machines& machines, ModelChanges& changes,
                                           QWidget* parent)>;
    static Factory& factory();
    static QWidget* make(const Exports& exports, const Machines& machines, ModelChanges& changes, QWidget* parent);
};

// The readiness notices of an empty job list come with the Save G-code views;
// until they are registered the empty state holds no notices.
struct ReadinessNoticesSlot {
    using Factory = std::function<QWidget*(Toolpaths& toolpaths, ModelChanges& changes, bool laser, QWidget* parent)>;
    static Factory& factory();
};

// The laser settings sync card, or the note after an update.
class LaserSettingsSyncSlot : public QWidget {
    Q_OBJECT
public:
    LaserSettingsSyncSlot(MachineControllerObject& controller, std::function<void()> onUpdate,
                          QWidget* parent = nullptr);
    void refresh();
    QWidget* card() const { return card_; }
    QPushButton* updateButton() const { return update_; }

private:
    MachineControllerObject& controller_;
    std::function<void()> onUpdate_;
    QVBoxLayout* layout_;
    QWidget* card_ = nullptr;
    QPushButton* update_ = nullptr;
    QLabel* waitText_ = nullptr;
    std::optional<std::string> shownKey_;
};

} // namespace quarn
