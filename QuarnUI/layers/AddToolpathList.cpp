/*
 * Fills a fixed-width panel with one button for each strategy that can be added to a layer,
 * grouped by machine. The constructor does all the work, so later changes to the layer or the
 * plugins do not alter a list already built. A click first clears the layer the list was asked
 * for, then requests a new toolpath of the chosen kind on that layer.
 */
#include "QuarnUI/layers/AddToolpathList.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Layers/ToolpathMachines.h"
#include "QuarnUI/layers/LayerMenus.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

AddToolpathList::AddToolpathList(const PluginHost& plugins, Toolpaths& toolpaths, Layers& layers, ModelChanges& changes,
                                 const Layer& layer, QWidget* parent)
    : QWidget(parent) {
    setObjectName("addToolpathList");
    setFixedWidth(340);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 14, 14, 14);
    col->setSpacing(8);
    auto* heading = new QLabel(QString::fromUtf8("Add toolpath on \u201c") + OutsideText::name(layer.name).isolated() +
                                   QString::fromUtf8("\u201d"),
                               this);
    heading->setObjectName("addToolpathHeading");
    // A layer name containing markup is shown literally; the label's default format could render
    // it as rich text.
    heading->setTextFormat(Qt::PlainText);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    col->addWidget(heading);
    // Becomes null when the change notifier is destroyed, and a click then does nothing. The two
    // raw pointers below are used only after that check, so their objects must live as long as the
    // notifier.
    QPointer<ModelChanges> alive(&changes);
    Layers* l = &layers;
    Toolpaths* t = &toolpaths;
    // The click handler keeps this copy of the id, as the layer reference may not outlast the
    // constructor.
    const Uuid layerID = layer.id;
    for (const ToolpathMachineGroup& group : toolpathMachineGroups) {
        const auto strategies = addableStrategies(plugins, group.kind);
        // Skipping before the title is made avoids a heading with no buttons under it.
        if (strategies.empty()) continue;
        // The length is passed along, so the title need not be null-terminated.
        auto* title = new QLabel(QString::fromUtf8(group.title.data(), static_cast<int>(group.title.size())), this);
        title->setObjectName("machineGroup");
        QFont tf = title->font();
        tf.setPointSizeF(tf.pointSizeF() * 0.85);
        tf.setWeight(QFont::DemiBold);
        title->setFont(tf);
        title->setForegroundRole(QPalette::PlaceholderText);
        col->addWidget(title);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(4);
        int i = 0;
        for (const auto& s : strategies) {
            auto* b = new QToolButton(this);
            b->setObjectName(QString::fromStdString("strategy-" + s->kind().rawValue));
            b->setText(QString::fromStdString(s->label()));
            b->setIcon(symbolIcon(s->symbol()));
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setAutoRaise(true);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // A strategy without a summary shows its label as the tooltip.
            b->setToolTip(QString::fromStdString(s->summary().empty() ? s->label() : s->summary()));
            const ToolpathKind kind = s->kind();
            connect(b, &QToolButton::clicked, this, [alive, l, t, kind, layerID] {
                if (!alive) return;
                l->setAddToolpathLayerID(std::nullopt);
                t->newToolpath(kind, layerID);
            });
            // Fills two columns row by row: the fifth button, with i = 4, lands in row 2, column
            // 0.
            grid->addWidget(b, i / 2, i % 2);
            ++i;
        }
        col->addLayout(grid);
    }
    auto* caption = new QLabel(
        "Uses the layer's selected vectors, else all of them. Laser types start from the layer's laser defaults.", this);
    caption->setWordWrap(true);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont cf = caption->font();
    cf.setPointSizeF(cf.pointSizeF() * 0.85);
    caption->setFont(cf);
    col->addWidget(caption);
}

} // namespace quarn
