/*
 * Keeps the machine list in memory as the working copy and mirrors it to a JSON file, the secret
 * store and the user defaults. A change replaces the whole list through setMachines, which saves
 * and then reports it. Saving first moves an unreadable file out of the way, then hands a snapshot
 * to write, at once or on the writing thread. The constructor fills stored_ and inFile_ with where
 * the passwords were found; afterwards the work passed to saving uses them to skip unchanged
 * passwords and keep those the store refused.
 */
#include "QuarnCore/Machine/MachineLibrary.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

// Each password field of a machine, by the account suffix it is stored under.
template <class F> void forEachSecret(RouterMachine& m, F&& f) {
    // The callback gets the password by reference, so loadSecrets fills the machine in place. The
    // suffixes must match those in passwords and removeStoredSecrets, or a password would be read
    // under one account and written under another.
    f("connection", m.connection.password);
    if (m.networkController) f("networkController", m.networkController->password);
}
template <class F> void forEachSecret(LaserMachine& m, F&& f) { f("connection", m.connection.password); }

// Every password a machine can hold, an absent network controller's as empty, so
// removing the controller counts as clearing its password.
std::vector<std::pair<const char*, std::string>> passwords(const RouterMachine& m) {
    return {{"connection", m.connection.password},
            {"networkController", m.networkController ? m.networkController->password : std::string()}};
}
std::vector<std::pair<const char*, std::string>> passwords(const LaserMachine& m) {
    return {{"connection", m.connection.password}};
}

// Built from the id rather than the name, so a renamed machine still finds its passwords.
std::string account(const Uuid& id, const char* field) { return id.string() + "." + field; }

const LogChannel& libraryLog() {
    static const LogChannel channel("com.quarn.app", "machines");
    return channel;
}

// Local time as yyyyMMdd-HHmmss.
std::string setAsideStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

template <class P>
MachineLibrary<P>::MachineLibrary(std::filesystem::path fileURL, SettingsStore& defaults, SecretStore& secrets)
    : fileURL_(std::move(fileURL)), defaults_(defaults), secrets_(secrets) {
    // A folder that can't be made is not reported here; the later write fails and write swallows
    // that too.
    std::error_code ignored;
    std::filesystem::create_directories(fileURL_.parent_path(), ignored);

    if (auto text = fileio::readFile(fileURL_)) {
        try {
            const auto j = quarn::json::parse(*text);
            if (!j.is_array()) throw std::runtime_error("not a list");
            std::vector<P> decoded;
            for (const auto& element : j) decoded.push_back(P::fromJson(element));
            // Replaced after every element has decoded, so one bad record rejects the whole list
            // instead of loading, and later saving, part of it.
            machines_ = std::move(decoded);
        } catch (const std::exception&) {
            machines_.clear();
            unreadable_ = true;
        }
    } else {
        // No text but an existing file means it could not be read, and it must be set aside before
        // a write. A file that isn't there is an ordinary first start.
        unreadable_ = std::filesystem::exists(fileURL_, ignored);
    }
    if (machines_.empty()) machines_.push_back(P::generic());
    for (P& m : machines_) loadSecrets(m);

    std::optional<Uuid> stored;
    if (auto text = defaults_.string(P::selectionKey)) stored = Uuid::parse(*text);
    const bool present = stored && std::any_of(machines_.begin(), machines_.end(),
                                               [&](const P& m) { return m.id == *stored; });
    // A stored id that is malformed or matches no machine gives way to the first machine, and the
    // defaults are rewritten to say so. The list can't be empty here, as the generic machine was
    // added above. onChange is not yet set, so nobody is called.
    setSelectedID(present ? stored : std::optional<Uuid>(machines_.front().id));

    // An older file that still holds passwords is rewritten at once, without
    // each one the secret store took.
    if (!inFile_.empty()) save();
}

template <class P> MachineLibrary<P>::~MachineLibrary() {
    // Queued work holds a pointer to this library, so it has to finish before the members go.
    if (later_) finishWritesLater();
}

template <class P> void MachineLibrary<P>::saving(std::function<void()> work) {
    if (later_) writeLater(std::move(work));
    else work();
}

// Folds the changes of one operation into one onChange.
template <class P> struct MachineLibrary<P>::Batch {
    // Batches nest by count: changes raise a flag while the count is above zero, and the outermost
    // batch reports when it ends. The count is already back to zero when onChange runs, so a
    // change made inside the handler is reported by itself.
    explicit Batch(MachineLibrary& library) : library(library) { ++library.batching_; }
    ~Batch() {
        if (--library.batching_ == 0 && std::exchange(library.changedInBatch_, false) && library.onChange)
            library.onChange();
    }
    MachineLibrary& library;
};

// The selection is not checked against the new list; selected() falls back to the first machine
// when its id is gone.
template <class P> void MachineLibrary<P>::setMachines(std::vector<P> machines) {
    machines_ = std::move(machines);
    save();
    changed();
}

template <class P> void MachineLibrary<P>::setSelectedID(std::optional<Uuid> id) {
    selectedID_ = id;
    // Written on the caller's thread even after saveLater, since it doesn't go through saving.
    if (id) defaults_.setValue(P::selectionKey, id->string());
    else defaults_.remove(P::selectionKey);
    changed();
}

template <class P> std::optional<P> MachineLibrary<P>::selected() const {
    if (machines_.empty()) return std::nullopt;
    if (selectedID_)
        for (const P& m : machines_)
            if (m.id == *selectedID_) return m;
    return machines_.front();
}

template <class P> P MachineLibrary<P>::add(P machine) {
    Batch batch(*this);
    const bool taken = std::any_of(machines_.begin(), machines_.end(), [&](const P& m) { return m.name == machine.name; });
    // With two machines in the list, adding a second "Mill" names it "Mill 3". The caller sees the
    // new name in the returned machine.
    if (taken) machine.name += " " + std::to_string(machines_.size() + 1);
    auto list = machines_;
    list.push_back(machine);
    setMachines(std::move(list));
    setSelectedID(machine.id);
    return machine;
}

template <class P> void MachineLibrary<P>::update(const P& machine) {
    auto it = std::find_if(machines_.begin(), machines_.end(), [&](const P& m) { return m.id == machine.id; });
    // An unknown id changes nothing: no save and no onChange.
    if (it == machines_.end()) return;
    auto list = machines_;
    list[static_cast<std::size_t>(it - machines_.begin())] = machine;
    setMachines(std::move(list));
}

template <class P> void MachineLibrary<P>::remove(const Uuid& id) {
    Batch batch(*this);
    auto list = machines_;
    const auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const P& m) { return m.id == id; }), list.end());
    // Queued ahead of the list's own save. The write that follows doesn't bring the passwords
    // back, because the removed machine is no longer in its snapshot.
    if (list.size() != before) removeSecrets(id);
    setMachines(std::move(list));
    // Keeps the list from staying empty, which the front() below relies on. Removing the sole,
    // selected machine makes three changes, and the batch turns them into one onChange.
    if (machines_.empty()) setMachines({P::generic()});
    const bool stillThere = selectedID_ && std::any_of(machines_.begin(), machines_.end(),
                                                      [&](const P& m) { return m.id == *selectedID_; });
    if (!stillThere) setSelectedID(machines_.front().id);
}

template <class P> bool MachineLibrary<P>::setAsideUnreadable() {
    if (!unreadable_) return true;
    const std::string stem = fileURL_.stem().string();
    // For example, machines.json becomes machines.unreadable-20250301-140509.json, and a second
    // one in that second ends in -2.json.
    std::filesystem::path target = fileURL_.parent_path() / (stem + ".unreadable-" + setAsideStamp() + ".json");
    std::error_code error;
    // Two set-asides within one second keep both files.
    for (int n = 2; std::filesystem::exists(target, error); ++n)
        target = fileURL_.parent_path() / (stem + ".unreadable-" + setAsideStamp() + "-" + std::to_string(n) + ".json");
    std::filesystem::rename(fileURL_, target, error);
    if (error) {
        // Writing over it would lose it: the changes stay in memory only.
        if (!std::exchange(setAsideFailed_, true))
            libraryLog().log("Couldn't move the unreadable " + fileURL_.string() + " aside (" + error.message() +
                             "), so changes to it are not saved");
        return false;
    }
    unreadable_ = false;
    setAside_ = target;
    libraryLog().log("The unreadable " + fileURL_.string() + " was moved to " + target.string());
    return true;
}

template <class P> void MachineLibrary<P>::save() {
    if (!setAsideUnreadable()) return;
    // The list is copied into the work, so a change made while it waits on the writing thread
    // can't alter what it writes.
    saving([this, machines = machines_] { write(machines); });
}

template <class P> void MachineLibrary<P>::write(const std::vector<P>& machines) {
    nlohmann::json array = nlohmann::json::array();
    try {
        for (const P& m : machines) {
            nlohmann::json record = m.toJson(); // the records never write their passwords
            for (const auto& [field, value] : passwords(m)) {
                // The store is tried before the file is written, so a password leaves an older
                // file once the store has it. The contains check keeps the assignment from
                // creating a network controller record for a machine without one.
                const std::string key = account(m.id, field);
                // A password from an older file stays there until the store holds it.
                if (!storeSecret(key, value) && inFile_.count(key) != 0 && record.contains(field))
                    record[field]["password"] = value;
            }
            array.push_back(std::move(record));
        }
        fileio::writeFileAtomically(fileURL_, array.dump(2) + "\n");
    } catch (const std::exception&) {
        // Saving is best effort: the list in memory stays as the user sees it.
    }
}

template <class P> void MachineLibrary<P>::loadSecrets(P& machine) {
    const Uuid id = machine.id;
    forEachSecret(machine, [&](const char* field, std::string& value) {
        const std::string key = account(id, field);
        if (!value.empty()) {
            // The file's password wins over the store's, which isn't read. With no entry in
            // stored_, the next write hands it to the store.
            inFile_.insert(key);
            return;
        }
        SecretRead read = secrets_.read(secretService, key);
        switch (read.status) {
        case SecretRead::Status::found:
            value = read.value;
            stored_[key] = std::move(read.value);
            break;
        case SecretRead::Status::missing: stored_[key] = std::nullopt; break;
        case SecretRead::Status::failed: break; // unknown: whatever the store holds stays
        }
    });
}

template <class P> bool MachineLibrary<P>::storeSecret(const std::string& key, const std::string& value) {
    const auto known = stored_.find(key);
    if (!value.empty()) {
        // An unchanged password costs no call to the store. A refused one leaves stored_ as it
        // was, so the next save tries again.
        const bool same = known != stored_.end() && known->second == value;
        if (!same && !secrets_.setSecret(secretService, key, value)) return false;
        stored_[key] = value;
        inFile_.erase(key);
        return true;
    }
    inFile_.erase(key);
    // Only a password that was loaded or written and then cleared is removed; one
    // that could not be read at start is left alone.
    if (known == stored_.end() || !known->second) return true;
    // When removal fails the known value stays, so the next save with an empty password tries
    // again.
    if (secrets_.removeSecret(secretService, key)) known->second = std::nullopt;
    return true;
}

template <class P> void MachineLibrary<P>::removeSecrets(const Uuid& id) {
    saving([this, id] { removeStoredSecrets(id); });
}

template <class P> void MachineLibrary<P>::removeStoredSecrets(const Uuid& id) {
    // Goes by id alone, the machine having left the list, so both suffixes are tried for either
    // kind of machine.
    for (const char* field : {"connection", "networkController"}) {
        const std::string key = account(id, field);
        inFile_.erase(key);
        // After a failed removal the account counts as unknown, as if it could not be read at
        // start.
        if (secrets_.removeSecret(secretService, key)) stored_[key] = std::nullopt;
        else stored_.erase(key);
    }
}

// The member bodies are in this file, so another kind of machine needs its own line here, besides
// its forEachSecret and passwords overloads.
template class MachineLibrary<RouterMachine>;
template class MachineLibrary<LaserMachine>;

} // namespace quarn
