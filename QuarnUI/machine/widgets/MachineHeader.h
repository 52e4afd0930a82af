#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QWidget>

#include "QuarnCore/Foundation/Uuid.h"

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quarn {

class MachineControllerObject;

// The titled, rounded box that groups a machine window's sections.
class MachineCard : public QWidget {
    Q_OBJECT
public:
    explicit MachineCard(const std::optional<QString>& title, QWidget* content, QWidget* accessory = nullptr,
                         QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
};

// The machine's state as a coloured dot and word.
class MachineStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit MachineStatusChip(MachineControllerObject& controller, QWidget* parent = nullptr);
    enum class Tint { secondary, green, blue, orange, red };
    static Tint tint(const std::optional<std::string>& state);
    static QColor color(Tint tint, const QPalette& palette);
    QString text() const;
    Tint currentTint() const;
    // The capsule's fill opacity: stronger while connected.
    double backgroundOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MachineControllerObject& controller_;
};

// A machine window's top line: which saved machine, its state, and the
// window's actions (folded into a menu when narrow), with a description below.
class MachineHeader : public QWidget {
    Q_OBJECT
public:
    struct Machine {
        Uuid id;
        std::string name;
    };
    MachineHeader(MachineControllerObject& controller, QString noun, std::vector<Machine> machines, Uuid selection,
                  QString spec, const QList<QWidget*>& actions, QWidget* parent = nullptr);

    void setCompact(bool compact);
    void setSpec(const QString& spec);
    QComboBox* picker() const { return picker_; }
    QToolButton* actionsMenu() const { return menu_; }
    MachineStatusChip* chip() const { return chip_; }

Q_SIGNALS:
    void selectionChanged(const quarn::Uuid& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    MachineControllerObject& controller_;
    QComboBox* picker_;
    MachineStatusChip* chip_;
    QWidget* actions_;
    QToolButton* menu_;
    QList<QWidget*> actionWidgets_;
    std::map<QObject*, QAction*> folded_; // each action button's entry in the compact menu
    QLabel* spec_;
};

} // namespace quarn
