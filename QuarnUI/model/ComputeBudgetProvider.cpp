/*
 * Turns the machine's power state and the QUARN_BUDGET variable into one compute budget, plus a
 * text saying why it is reduced. A D-Bus source reads the active power profile once when built and
 * then listens for changes; each later flip of its flag emits stateChanged, which runs the
 * provider's refresh. refresh works everything out anew from the power source and the environment,
 * so running it again with nothing changed emits nothing.
 */
#include "QuarnUI/model/ComputeBudgetProvider.h"

#include <cstdlib>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QVariantMap>

namespace quarn {

namespace {

constexpr const char* profilesService = "net.hadess.PowerProfiles";
constexpr const char* profilesPath = "/net/hadess/PowerProfiles";

class DBusPowerState final : public PowerStateSource {
    Q_OBJECT
public:
    explicit DBusPowerState(QObject* parent) : PowerStateSource(parent) {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return;
        // Subscribes before read(), so a profile switch that falls between the two is not lost.
        bus.connect(profilesService, profilesPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        read();
    }
    bool isHot() const override { return false; }
    bool isLowPower() const override { return lowPower_; }

private Q_SLOTS:
    void propertiesChanged(const QString&, const QVariantMap& changed, const QStringList&) {
        if (!changed.contains("ActiveProfile")) return;
        // Only a step into or out of power-saver is passed on: going from balanced to performance
        // leaves the flag false and emits nothing.
        const bool before = lowPower_;
        lowPower_ = changed.value("ActiveProfile").toString() == "power-saver";
        if (before != lowPower_) Q_EMIT stateChanged();
    }

private:
    void read() {
        QDBusConnection bus = QDBusConnection::systemBus();
        // With no daemon registered the flag keeps its default, false.
        if (!bus.interface() || !bus.interface()->isServiceRegistered(profilesService)) return;
        QDBusInterface profiles(profilesService, profilesPath, profilesService, bus);
        lowPower_ = profiles.property("ActiveProfile").toString() == "power-saver";
    }

    bool lowPower_ = false;
};

} // namespace

std::unique_ptr<PowerStateSource> makeSystemPowerState(QObject* parent) {
    return std::make_unique<DBusPowerState>(parent);
}

ComputeBudgetProvider::ComputeBudgetProvider(std::unique_ptr<PowerStateSource> power, Environment environment,
                                             ComputeBudget normal, ComputeBudget tablet, QObject* parent)
    : QObject(parent), power_(std::move(power)), environment_(std::move(environment)), normal_(normal),
      tablet_(tablet), budget_(normal) {
    // An empty std::function tests false, so this fallback lets refresh call environment_ without
    // checking it.
    if (!environment_)
        environment_ = [](const std::string& name) -> std::optional<std::string> {
            const char* v = std::getenv(name.c_str());
            if (!v) return std::nullopt;
            return std::string(v);
        };
    if (power_) connect(power_.get(), &PowerStateSource::stateChanged, this, &ComputeBudgetProvider::refresh);
    refresh();
}

ComputeBudgetProvider::~ComputeBudgetProvider() = default;

void ComputeBudgetProvider::refresh() {
    std::vector<std::string> reasons;
    if (power_ && power_->isHot()) reasons.push_back("the device is hot");
    if (power_ && power_->isLowPower()) reasons.push_back("Low Power Mode is on");
    ComputeBudget base = normal_;
    if (const auto forced = environment_("QUARN_BUDGET")) {
        if (*forced == "reduced") {
            // Assignment drops the power reasons, so the forced one stands alone.
            reasons = {"forced by QUARN_BUDGET"};
        } else if (*forced == "mac") {
            reasons.clear();
        } else if (*forced == "ipad") {
            // With the reasons cleared, the tablet budget is used unreduced even in Low Power
            // Mode. A value that matches no branch leaves the power reasons in force.
            base = tablet_;
            reasons.clear();
        }
    }
    const ComputeBudget next = reasons.empty() ? base : base.reduced();
    if (next != budget_) {
        budget_ = next;
        Q_EMIT budgetChanged();
    }
    std::string joined;
    // Two reasons give "the device is hot, Low Power Mode is on".
    for (const std::string& r : reasons) joined += (joined.empty() ? "" : ", ") + r;
    if (joined != reason_) {
        reason_ = joined;
        Q_EMIT reasonChanged();
    }
}

} // namespace quarn

#include "ComputeBudgetProvider.moc"
