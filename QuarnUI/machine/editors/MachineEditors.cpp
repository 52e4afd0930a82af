#include "QuarnUI/machine/editors/MachineEditors.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

namespace {

template <class P>
QDialog* openEditorDialog(QWidget* parent, MachineLibrary<P>& library, const P& machine, const QString& title) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Save, dialog);
    auto* remove = buttons->addButton(QObject::tr("Delete"), QDialogButtonBox::DestructiveRole);
    layout->addWidget(buttons);
    const Uuid id = machine.id;
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, &library, machine] {
        library.update(machine);
        dialog->accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, [dialog, &library, id] {
        library.remove(id);
        dialog->accept();
    });
    dialog->open();
    return dialog;
}

} // namespace

QDialog* openRouterEditor(QWidget* parent, AppModel& model, const RouterMachine& machine) {
    return openEditorDialog(parent, model.routers(), machine, QObject::tr("CNC Machine"));
}

QDialog* openLaserEditor(QWidget* parent, AppModel& model, const LaserMachine& machine) {
    return openEditorDialog(parent, model.lasers(), machine, QObject::tr("Laser"));
}

QDialog* openLaserMaterialSettings(QWidget* parent, AppModel&, std::optional<Uuid>) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QObject::tr("Material Settings"));
    dialog->open();
    return dialog;
}

} // namespace quarn
