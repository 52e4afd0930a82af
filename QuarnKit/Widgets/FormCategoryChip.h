#pragma once

#include <QWidget>

#include <optional>

#include "QuarnKit/Forms/FormCategory.h"

namespace quarn {

// The small rounded square that heads a form section, filled with the
// category's chip colour and carrying its symbol in white.
class FormCategoryChip : public QWidget {
    Q_OBJECT
public:
    static constexpr double headerSize = 18; // points
    static constexpr double glyphScale = 0.56;

    FormCategoryChip(std::optional<FormCategory> category, double size, QWidget* parent = nullptr);

    std::optional<FormCategory> category() const { return category_; }
    Appearance appearance() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<FormCategory> category_;
    double size_;
};

} // namespace quarn
