#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "QuarnCore/Machine/USBDriverStatus.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace quarn {

class ControllerLine;
class MachineControllerObject;

// How to reach a USB machine: the driver is off, or no machine was found.
class USBConnectHelpCard : public AdviceCard {
    Q_OBJECT
public:
    USBConnectHelpCard(const USBConnectHelp& help, const QString& noun, QWidget* parent = nullptr);
};

// The relay address prompt of the connection row.
class RelayAddressDialog : public QDialog {
    Q_OBJECT
public:
    RelayAddressDialog(MachineControllerObject& controller, const QString& address, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    // "Use": the trimmed address becomes the relay address and, unless blank, the port.
    void use();

private:
    MachineControllerObject& controller_;
    QLineEdit* field_;
};

// The sheet that lets the user pick among several laser networks nearby. It
// is made by the nearby-networks sheet; until one is registered the choice
// closes at once, joining nothing.
struct NetworkChoiceSheet {
    struct Request {
        class WifiNetworkJoiner* joiner = nullptr;
        QString message;
        std::vector<std::string> names; // laser networks first
        // Called once: the picked name, or none when the sheet was closed.
        std::function<void(const std::optional<std::string>&)> done;
    };
    using Factory = std::function<QWidget*(const Request&, QWidget* parent)>;
    static Factory& factory();
};

// The port picker, Refresh, "Address…" and Connect of a machine window, with
// the joining progress, the Wi-Fi notes, the controller line and the help
// for a machine that can't be found.
class MachineConnectionRow : public QWidget {
    Q_OBJECT
public:
    MachineConnectionRow(MachineControllerObject& controller, std::optional<std::string> savedPort, QString noun,
                         std::function<void()> onConnect, QWidget* parent = nullptr);

    QComboBox* portPicker() const { return picker_; }
    QToolButton* refreshButton() const { return refresh_; }
    QPushButton* addressButton() const { return address_; }
    QPushButton* connectButton() const { return connect_; }
    QProgressBar* connectSpinner() const { return spinner_; }
    QLabel* joiningLine() const { return joining_; }
    QLabel* wifiNote() const { return wifiNote_; }
    ControllerLine* controllerLine() const { return controllerLine_; }
    QWidget* usbHelp() const { return usbHelp_; }
    QLabel* addressHint() const { return addressHint_; }
    RelayAddressDialog* addressDialog() const { return dialog_; }
    QWidget* networkChoice() const { return choice_; }

    // Opens the relay address prompt.
    void askAddress();

private:
    void refresh();
    void rebuildPorts();

    MachineControllerObject& controller_;
    QString noun_;
    std::function<void()> onConnect_;
    QComboBox* picker_;
    QToolButton* refresh_;
    QPushButton* address_;
    QPushButton* connect_;
    QProgressBar* spinner_;
    QWidget* joiningRow_;
    QLabel* joining_;
    QLabel* wifiNote_;
    ControllerLine* controllerLine_;
    QWidget* usbHelp_ = nullptr;
    std::optional<USBConnectHelp> shownHelp_;
    QLabel* addressHint_;
    // Guarded: a child may go while this row is being destroyed.
    QPointer<RelayAddressDialog> dialog_;
    QPointer<QWidget> choice_;
    std::optional<std::vector<std::string>> shownPorts_;
};

} // namespace quarn
