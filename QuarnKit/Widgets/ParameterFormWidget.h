#pragma once

#include <QWidget>

#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/Units.h"
#include "QuarnKit/Forms/ParameterFormModel.h"

class QAbstractButton;
class QVBoxLayout;

namespace quarn {

// One descriptor's row: the control its kind asks for, or the switch or
// automatic/set choice of a zero row with the control below while on.
class ParameterRowWidget : public QWidget {
    Q_OBJECT
public:
    ParameterRowWidget(ParameterDescriptor descriptor, ParameterValues& values, Units units,
                       std::optional<double> zeroValue = {}, QWidget* parent = nullptr);

    ParameterRowModel& model() { return model_; }
    // The value control (also of a zero row while on).
    QWidget* control() const { return control_; }
    // The switch (off) or the Set button (automatic) of a zero row.
    QAbstractButton* zeroSwitch() const { return zeroSwitch_; }

private:
    void rebuildControl();
    QWidget* makeControl(const QString& label);

    ParameterRowModel model_;
    Units units_;
    QVBoxLayout* lines_ = nullptr;
    QWidget* control_ = nullptr;
    QAbstractButton* zeroSwitch_ = nullptr;
};

// A sectioned form over a strategy's or command's descriptors.
class ParameterFormWidget : public QWidget {
    Q_OBJECT
public:
    using ViewFactory = std::function<QWidget*()>;

    ParameterFormWidget(std::vector<ParameterDescriptor> descriptors, ParameterValues& values, Units units,
                        std::map<std::string, ViewFactory> extraRows = {},
                        std::map<std::string, ViewFactory> trailingRows = {},
                        std::map<std::string, double> zeroValues = {}, ParameterFormModel::Rank rank = {},
                        QWidget* parent = nullptr);

    const std::vector<ParameterRowWidget*>& rows() const { return rows_; }
    ParameterRowWidget* row(const std::string& key) const;

private:
    std::vector<ParameterRowWidget*> rows_;
};

} // namespace quarn
