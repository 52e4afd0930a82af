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
    // Waits for the saves handed to the writing thread.
    ~MachineLibrary();
    MachineLibrary(const MachineLibrary&) = delete;
    MachineLibrary& operator=(const MachineLibrary&) = delete;
    // From now on the file and the secret store are written on the writing
    // thread (WritingThread.h), in order, and the caller goes on at once: a
    // flush to disk or a locked key ring must not hold the window. The library
    // still answers from memory, so a read after a change sees it.
    void saveLater() { later_ = true; }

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
    // Called once per change: a call of add, update or remove, or one assignment.
    std::function<void()> onChange;
    // Where an unreadable file went before the first write; none until then.
    const std::optional<std::filesystem::path>& setAside() const { return setAside_; }

private:
    void save();
    // On the writing thread when saving later; the only code that touches the
    // secret store and what is known of it once the library is made.
    void write(const std::vector<P>& machines);
    void removeStoredSecrets(const Uuid& id);
    void saving(std::function<void()> work);
    void loadSecrets(P& machine);
    // True when the store holds the value afterwards (an empty one: nothing to keep).
    bool storeSecret(const std::string& account, const std::string& value);
    void removeSecrets(const Uuid& id);
    void changed() {
        if (batching_ > 0) changedInBatch_ = true;
        else if (onChange) onChange();
    }
    struct Batch;
    // Moves a file that could not be read or decoded out of the way of the
    // first write; false when it is still in the way.
    bool setAsideUnreadable();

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
    bool unreadable_ = false;
    bool setAsideFailed_ = false;
    std::optional<std::filesystem::path> setAside_;
    int batching_ = 0;
    bool changedInBatch_ = false;
    bool later_ = false;
};

struct RouterMachine;
struct LaserMachine;
extern template class MachineLibrary<RouterMachine>;
extern template class MachineLibrary<LaserMachine>;

} // namespace quarn
