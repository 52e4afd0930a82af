#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QDialog>
#include <QWidget>

#include "QuarnCore/JobRun/Macro.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace quarn {

class MachineControllerObject;

// The visible console lines of a controller, kept in step by appending and
// trimming rows rather than rebuilding, so the view keeps its place.
class ConsoleLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ConsoleLinesModel(MachineControllerObject& controller, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Reads the controller's log again.
    void refresh();
    // How many times the rows were rebuilt from scratch.
    int resets() const { return resets_; }

private:
    struct Row {
        long long id;
        int kind;
        QString text;
    };
    MachineControllerObject& controller_;
    std::vector<Row> rows_;
    int resets_ = 0;
};

// The sheet that edits one macro's name and lines.
class MacroEditor : public QDialog {
    Q_OBJECT
public:
    MacroEditor(const Macro& macro, std::function<void(const Macro&)> onSave, QWidget* parent = nullptr);
    // The lines a text stands for: split at every line break, trimmed of blanks, empty ones dropped.
    static std::vector<std::string> lines(const QString& text);
    // Trimmed of Unicode space separators and tabs, not of line breaks.
    static QString trimmedBlanks(const QString& text);

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* linesField() const { return text_; }
    QPushButton* saveButton() const { return save_; }

private:
    void saveMacro();
    std::function<void(const Macro&)> onSave_;
    QLineEdit* name_;
    QPlainTextEdit* text_;
    QPushButton* save_;
};

// The collapsible console of a machine window: four macro buttons, the log,
// the command field with its history, and the status-poll, Clear and Copy controls.
class MachineConsole : public QWidget {
    Q_OBJECT
public:
    MachineConsole(MachineControllerObject& controller, bool expanded, std::vector<Macro> macros,
                   ControllerFamily family, std::function<void(const std::vector<Macro>&)> onSaveMacros,
                   QWidget* parent = nullptr);

    // Whether the console starts open: QUARN_CONSOLE=open, or any QUARN_FAKE_MACHINE.
    static bool openAtLaunch(const std::function<std::optional<QString>(const char*)>& environment);
    static bool openAtLaunch();
    static QString placeholder(ControllerFamily family);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    void setMacros(std::vector<Macro> macros);
    // Sends the field's text when connected and not empty, then empties it.
    void send();
    // Opens the editor of a macro slot; the sheet, or none when it is closed.
    MacroEditor* editMacro(int slot);
    void resetMacro(int slot);
    // The title, tooltip and the two context entries of a slot's button.
    QPushButton* macroButton(int slot) const { return macroButtons_[static_cast<std::size_t>(slot)]; }
    QLineEdit* commandField() const { return command_; }
    QListView* logView() const { return log_; }
    ConsoleLinesModel* lines() const { return model_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* copyButton() const { return copy_; }
    QCheckBox* statusPolls() const { return polls_; }
    QLabel* runningLabel() const { return running_; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh(std::uint32_t topics);
    std::vector<Macro> buttons() const;
    void showMenu(int slot, const QPoint& at);

    MachineControllerObject& controller_;
    std::vector<Macro> macros_;
    ControllerFamily family_;
    std::function<void(const std::vector<Macro>&)> onSaveMacros_;
    QToolButton* header_;
    QWidget* body_;
    std::vector<QPushButton*> macroButtons_;
    QProgressBar* spinner_;
    QLabel* running_;
    QListView* log_;
    ConsoleLinesModel* model_;
    QLineEdit* command_;
    QPushButton* send_;
    QCheckBox* polls_;
    QPushButton* clear_;
    QPushButton* copy_;
};

// "Controller" and the connected controller's name, or why there is none yet.
class ControllerLine : public QWidget {
    Q_OBJECT
public:
    explicit ControllerLine(MachineControllerObject& controller, QWidget* parent = nullptr);
    QString value() const;

private:
    void refresh();
    MachineControllerObject& controller_;
    QLabel* value_;
};

} // namespace quarn
