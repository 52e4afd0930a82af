#pragma once

#include <optional>
#include <string>

#include <QColorSpace>
#include <QDialog>

#include "QuarnCore/Project/Units.h"
#include "QuarnUI/model/Layers.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class QScrollArea;

namespace quarn {

class Document;
class WrappingField;

// One layer's name, colour, cut depth, output and laser defaults, edited on a
// copy and written back in one undo step on OK.
class LayerSettingsSheet : public QDialog {
public:
    static constexpr int smallestWidth = 420;
    static constexpr int smallestHeight = 360;
    // Room left above the sheet for a window manager's title bar.
    static constexpr int titleBarAllowance = 40;

    LayerSettingsSheet(const Document& document, Layers& layers, Layers::LayerSettingsEdit edit, QWidget* parent = nullptr);
    ~LayerSettingsSheet() override;
    const Layers::LayerSettingsEdit& edit() const { return edit_; }
    // The depth text the field shows: the typed one once edited or for an own
    // depth, else the name's depth.
    QString shownDepthText() const;
    QString depthNote() const;
    bool nameButtonShown() const;
    // "#RRGGBB" of a colour picked in a colour space, in sRGB; none when it does not convert.
    static std::optional<std::string> colorText(const QColor& color, const QColorSpace& space = {});
    void pickColor(const QColor& color, const QColorSpace& space = {});
    void setName(const QString& name);
    void typeDepth(const QString& text);
    void ok();

    QLineEdit* depthField() const { return depthField_; }
    QToolButton* clearButton() const { return clear_; }
    QPushButton* useNameButton() const { return useName_; }
    QCheckBox* laserToggle() const { return laser_; }
    QWidget* laserRows() const { return laserRows_; }

private:
    std::optional<double> nameDepth() const;
    void refreshDepth();
    void refreshLaser();

    Layers& layers_;
    Layers::LayerSettingsEdit edit_;
    Units units_;
    WrappingField* name_;
    QPushButton* color_;
    QLineEdit* depthField_;
    QToolButton* clear_;
    QLabel* note_;
    QPushButton* useName_;
    QCheckBox* laser_;
    QLabel* laserCaption_;
    QWidget* laserRows_;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    bool writing_ = false;
};

} // namespace quarn
