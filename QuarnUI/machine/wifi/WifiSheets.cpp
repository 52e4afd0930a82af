/*
 * Connects the two Wi-Fi sheets to the widgets that open them, by filling in the factories those
 * widgets call. Each factory creates its sheet, opens it without blocking and returns it; the
 * sheet deletes itself on closing. Answers come back later through the callbacks handed in.
 */
#include "QuarnUI/machine/wifi/WifiSheets.h"

#include <memory>

#include <QDBusConnection>

#include "QuarnPlatform/Network/AvahiServiceBrowser.h"
#include "QuarnUI/machine/widgets/ConnectionRow.h"
#include "QuarnUI/machine/widgets/WifiHelpCards.h"
#include "QuarnUI/machine/wifi/NearbyNetworksSheet.h"
#include "QuarnUI/machine/wifi/WifiFinderSheet.h"

namespace quarn {

// The finder's factory keeps a reference to main, so main must outlive its registration.
void registerWifiSheets(TaskQueue& main) {
    NetworkChoiceSheet::factory() = [](const NetworkChoiceSheet::Request& request, QWidget* parent) -> QWidget* {
        if (!request.joiner) {
            // Without a joiner there is nothing to scan with; the caller still gets its answer, at
            // once.
            request.done(std::nullopt);
            return nullptr;
        }
        // The choice is answered once: the pick, or nothing when the sheet closes without one.
        auto answered = std::make_shared<bool>(false);
        // Copied, because the sheet outlives this call and the request is only a reference.
        auto done = request.done;
        std::optional<std::string> message;
        if (!request.message.isEmpty()) message = request.message.toStdString();
        std::optional<std::vector<std::string>> names;
        // An empty list stays unset, so the sheet scans; passed on as it is, it would read as "No
        // networks found".
        if (!request.names.empty()) names = request.names;
        auto* sheet = new NearbyNetworksSheet(*request.joiner, message, names,
                                              [answered, done](const std::string& ssid) {
                                                  *answered = true;
                                                  done(ssid);
                                              },
                                              parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Runs after a pick too, but the row's handler has set the flag before accepting, so only
        // a close without a pick answers with nothing.
        QObject::connect(sheet, &QDialog::finished, sheet, [answered, done] {
            if (*answered) return;
            *answered = true;
            done(std::nullopt);
        });
        sheet->open();
        return sheet;
    };
    WifiJoinHelpCard::finderFactory() = [&main](WifiJoinHelpCard::Found onFound, QWidget* parent) -> QWidget* {
        // Each sheet browses with a browser of its own, gone with it.
        auto* services = new AvahiServiceBrowser(main, QDBusConnection::systemBus());
        auto* sheet = new WifiFinderSheet(*services, main, std::move(onFound), parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // destroyed is sent from QObject's destructor, when the sheet's own destructor has stopped
        // its browser and its members are gone; deleting the service earlier would leave them a
        // dangling reference.
        QObject::connect(sheet, &QObject::destroyed, [services] { delete services; });
        sheet->open();
        return sheet;
    };
}

} // namespace quarn
