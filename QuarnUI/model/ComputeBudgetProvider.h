#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "QuarnCore/GenerationContext/ComputeBudget.h"

namespace quarn {

// What the machine says about its thermal and power state.
class PowerStateSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The thermal state is serious or critical.
    virtual bool isHot() const = 0;
    // The user asked the system to save power.
    virtual bool isLowPower() const = 0;

Q_SIGNALS:
    // Either state may have changed.
    void stateChanged();
};

// The power state over D-Bus: power-profiles-daemon's "power-saver" profile
// counts as low power. Linux offers no thermal-state service, so the machine
// is never reported hot. Without the service (no system bus, no daemon) the
// machine is neither hot nor saving power.
std::unique_ptr<PowerStateSource> makeSystemPowerState(QObject* parent = nullptr);

// The budget the application works with, following the power state and
// QUARN_BUDGET. Main thread only.
class ComputeBudgetProvider : public QObject {
    Q_OBJECT
public:
    using Environment = std::function<std::optional<std::string>(const std::string&)>;

    // Refreshes once before returning. `environment` defaults to the process's.
    explicit ComputeBudgetProvider(std::unique_ptr<PowerStateSource> power, Environment environment = {},
                                   ComputeBudget normal = ComputeBudget::mac(),
                                   ComputeBudget tablet = ComputeBudget::ipad(), QObject* parent = nullptr);
    ~ComputeBudgetProvider() override;

    const ComputeBudget& budget() const { return budget_; }
    // The reasons for a reduced budget joined by ", "; empty when not reduced.
    const std::string& reason() const { return reason_; }
    void refresh();

Q_SIGNALS:
    void budgetChanged();
    void reasonChanged();

private:
    std::unique_ptr<PowerStateSource> power_;
    Environment environment_;
    ComputeBudget normal_;
    ComputeBudget tablet_;
    ComputeBudget budget_;
    std::string reason_;
};

} // namespace quarn
