#pragma once

#include <QPlainTextEdit>
#include <QToolButton>
#include <QWidget>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/RunSheet.h"

class QLabel;
class QMenu;
class QMimeData;

namespace quarn {

class RunSheetModel;

// The rounded background of the Run Sheet's cards: the header's blue, a
// file's plain card with its shadow and border, or an added step's dashed
// blue border (filled blue while a drag hovers over it).
class RunSheetCard : public QWidget {
public:
    enum class Look { header, file, added };
    RunSheetCard(Look look, QWidget* parent = nullptr);
    bool targeted() const { return targeted_; }
    void setTargeted(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    bool targeted_ = false;
};

// A text field that grows from one line to six as its text does.
class GrowingTextEdit : public QPlainTextEdit {
public:
    explicit GrowingTextEdit(const QString& placeholder, QWidget* parent = nullptr);
    int shownLines() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
};

// A file's tick: a green filled check when done, an empty circle when not.
class TickBox : public QToolButton {
public:
    TickBox(bool on, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();
    bool on_;
};

// A bit's short name on a grey capsule, its full name in the tooltip.
class BitChip : public QWidget {
public:
    explicit BitChip(const Tool& tool, QWidget* parent = nullptr);
    QString text() const;
    // "rays" for a laser setting, "wrench.and.screwdriver" for a bit.
    const char* symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const char* symbol_;
    QLabel* label_;
};

// An added step, edited in place: its title and text written keystroke by
// keystroke, a drag handle, deletion, and a menu to move it within its group.
// The whole card drags as "runstep:" + its id and takes drops of other cards.
class ExtraStepCard : public RunSheetCard {
public:
    ExtraStepCard(RunSheetModel& sheet, const RunStep& step, QWidget* parent = nullptr);
    const Uuid& stepID() const { return id_; }
    // What a drag of this card carries; the caller owns it.
    QMimeData* dragData() const;
    // Move Up, Move Down, a divider and Delete; the caller owns it.
    QMenu* contextMenu(QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    RunSheetModel& sheet_;
    Uuid id_;
    QPoint pressedAt_;
    bool pressed_ = false;
    QToolButton* remove_ = nullptr;
};

} // namespace quarn
