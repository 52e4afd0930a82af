#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <optional>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

class SecretStore;
class SettingsStore;

// The saved machines of one kind (RouterMachine or LaserMachine) in a JSON file,
// with the selected one remembered in the user defaults. Passwords live in the
// secret store, never in the file. Never reports errors: a bad file at start
// gives the generic machine, a failed save leaves the list in memory.
template <class P> class MachineLibrary {
public:
    static constexpr const char* secretService = "com.quarn.app.machines";

    MachineLibrary(std::filesystem::path fileURL, SettingsStore& defaults, SecretStore& secrets);

    const std::vector<P>& machines() const { return machines_; }
    // Every assignment saves the file at once.
    void setMachines(std::vector<P> machines);
    const std::optional<Uuid>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<Uuid> id);
    // The selected machine, else the first; none only for an empty list.
    std::optional<P> selected() const;

    P add(P machine);
    void update(const P& machine);
    void remove(const Uuid& id);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    // Called after every change of the list or the selection.
    std::function<void()> onChange;

private:
    void save();
    void loadSecrets(P& machine);
    // True when the store holds the value afterwards (an empty one: nothing to keep).
    bool storeSecret(const std::string& account, const std::string& value);
    void removeSecrets(const Uuid& id);
    void changed() {
        if (onChange) onChange();
    }

    std::filesystem::path fileURL_;
    SettingsStore& defaults_;
    SecretStore& secrets_;
    std::vector<P> machines_;
    std::optional<Uuid> selectedID_;
    // By account: what the store is known to hold (none: nothing). An account
    // missing here could not be read, so nothing is removed for it.
    std::map<std::string, std::optional<std::string>> stored_;
    // Accounts whose password came from an older file and is not yet in the store.
    std::set<std::string> inFile_;
};

struct RouterMachine;
struct LaserMachine;
extern template class MachineLibrary<RouterMachine>;
extern template class MachineLibrary<LaserMachine>;

} // namespace quarn
