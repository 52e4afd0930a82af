#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QToolButton>
#include <QWidget>

#include "QuarnCore/Panels/ContextStripModel.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

class Document;
class Editing;
class ModelChanges;
class Thumbnail;
class ViewRequests;

// One chip's face: a swatch, two stacked numbers, an outline, a thumbnail or
// an arrow.
class ContextChipView : public QToolButton {
    Q_OBJECT
public:
    static constexpr int side = 32;
    ContextChipView(const ContextChip& chip, std::vector<VectorPath> paths, const Document& document, ModelChanges& changes,
                    QWidget* parent = nullptr);
    const ContextChip& chip() const { return chip_; }

Q_SIGNALS:
    void hovered(bool inside);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void twoLines(QPainter& p, const QString& top, const QString& bottom);
    ContextChip chip_;
    std::vector<VectorPath> paths_;
    Thumbnail* thumbnail_ = nullptr; // a model's or a picture's
};

// The headline and facts of the selection, beside the strip.
class ContextHoverCard : public QWidget {
public:
    ContextHoverCard(const ContextStripModel& strip, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The strip over the canvas's trailing edge while the inspector is collapsed:
// Show Inspector and one button per chip; resting on a chip shows the card.
class ContextStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int gap = 8;
    ContextStrip(const Document& document, const Editing& editing, ViewRequests& view, ModelChanges& changes,
                 QWidget* parent = nullptr);

    // With no section: Show Inspector. Default: flips the inspector, or opens it at the section.
    std::function<void(std::optional<InspectorSection>)> open;
    const ContextStripModel& current() const { return strip_; }
    const std::optional<std::string>& hovered() const { return hovered_; }
    void setHovered(std::optional<std::string> label);
    ContextHoverCard* hoverCard() const { return hoverCard_; }
    QWidget* card() const { return card_; }
    void refresh();
    QSize sizeHint() const override;

private:
    void rebuild();
    void layoutParts();
    const Document& document_;
    const Editing& editing_;
    ViewRequests& view_;
    ModelChanges& changes_;
    ContextStripModel strip_;
    std::optional<std::string> hovered_;
    QWidget* card_ = nullptr;
    ContextHoverCard* hoverCard_ = nullptr;
    std::map<std::string, int> chipTops_;
};

} // namespace quarn
