/*
 * Connects the library model to a design server and keeps what it answers: categories, licenses,
 * search pages, favorites and likes. connect finds or makes a session, useSession asks it for the
 * basic lists, and finishConnect adopts it as server_, through which the search, favorite and like
 * calls then work. Designs that arrive gather in seen_, from which publishSeen builds the entries
 * of loaded_. Answers come back later on the main queue, so their data is stored only while
 * server_ is still the session that was asked or, during connecting, while the generation is
 * current.
 */
#include <algorithm>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/library/LibraryAccounts.h"
#include "QuarnUI/library/LibraryModel.h"

namespace quarn {

namespace {

// A control character that typed text is unlikely to hold, so the parts of a search key stay
// apart: "ab" with "c" differs from "a" with "bc".
constexpr char searchKeySeparator = '\x1f';

// Empty text counts as blank too, since there is then no character to find.
bool blankQuery(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

bool listed(const std::vector<CloudDesign>& designs, const std::string& id) {
    return std::any_of(designs.begin(), designs.end(), [&](const CloudDesign& d) { return d.entry.id == id; });
}

} // namespace

// Without a queue of its own, session work shares the main queue. makeSession hands this queue to
// each session it creates.
TaskQueue& LibraryModel::sessionQueue() const {
    return services_.sessionQueue ? *services_.sessionQueue : *services_.main;
}

TaskQueue& LibraryModel::keyringQueue() const { return services_.keyring ? *services_.keyring : *services_.main; }

// Names the main queue for a call's answer, which is what lets the callbacks here read and write
// members without a lock.
CloudCallOptions LibraryModel::onMain(CancellationToken token) const {
    return CloudCallOptions{services_.main, std::move(token)};
}

// Runs work on the session's queue and hands its result to then on the main queue. The closure
// holds the session, so it lives until work is done. then is dropped when the model is gone, so
// callers needn't check that themselves. The body is in this .cpp, so a type used from another
// source file needs an explicit instantiation below, or linking fails.
template <class T>
void LibraryModel::onSession(std::shared_ptr<CloudSession> session, std::function<T(CloudSession&)> work,
                             std::function<void(T)> then) {
    // Held weakly so that a waiting task doesn't keep the flag alive: it expires once the model
    // lets go of alive_.
    const std::weak_ptr<bool> alive = alive_;
    TaskQueue* main = services_.main;
    session->queue().post([session, work = std::move(work), then = std::move(then), main, alive] {
        T value = work(*session);
        main->post([alive, then, value = std::move(value)] {
            if (!alive.expired()) then(value);
        });
    });
}

// The account's calls use these too.
template void LibraryModel::onSession<bool>(std::shared_ptr<CloudSession>, std::function<bool(CloudSession&)>,
                                            std::function<void(bool)>);
template void LibraryModel::onSession<std::pair<std::optional<CloudUser>, std::optional<CloudVerificationNeeded>>>(
    std::shared_ptr<CloudSession>,
    std::function<std::pair<std::optional<CloudUser>, std::optional<CloudVerificationNeeded>>(CloudSession&)>,
    std::function<void(std::pair<std::optional<CloudUser>, std::optional<CloudVerificationNeeded>>)>);

// Builds a session without making it the current one; finishConnect does that after the server has
// answered.
std::shared_ptr<CloudSession> LibraryModel::makeSession(const std::string& address, std::optional<CloudTokens> tokens) {
    CloudSession::Config config;
    config.baseURL = address;
    config.tokens = std::move(tokens);
    config.clientVersion = services_.clientVersion;
    config.allowLoopbackHttpTransfers = services_.allowLoopbackHttpTransfers;
    // The persist callback captures copies of these instead of this, so a token change can still
    // be saved after the model is gone. The queue is a plain pointer and must outlive the session.
    std::shared_ptr<SecretStore> secrets = services_.secrets;
    TaskQueue* keyring = &keyringQueue();
    // Every change of the session's tokens goes to the key ring, off the session's queue.
    config.persist = [secrets, keyring, address](const std::optional<CloudTokens>& t) {
        if (!secrets) return;
        keyring->post([secrets, address, t] { LibraryAccounts::save(*secrets, t, address); });
    };
    return std::make_shared<CloudSession>(std::move(config), *services_.http, sessionQueue());
}

// Tries the current session if its address matches, then one offered by accountSession, then a new
// one with tokens from the secret store. A different address first clears the old server's state.
// generation is passed along to finishConnect, which can then tell whether a later reload has
// begun.
void LibraryModel::connect(std::uint64_t generation, const std::string& address, std::function<void()> done) {
    if (!server_ || server_->baseURL() != address) resetServer();
    if (server_) return useSession(generation, address, server_, std::move(done));
    if (accountSession)
        if (auto shared = accountSession(address)) return useSession(generation, address, shared, std::move(done));
    if (!services_.secrets) return useSession(generation, address, makeSession(address, std::nullopt), std::move(done));
    const std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<SecretStore> secrets = services_.secrets;
    // Taken before leaving the main queue: the model may be gone by the time the tokens are read,
    // so mainGate_ can't be reached through this from there.
    const QueueGate::Handle main = mainGate_->handle();
    // Reading on the key ring's queue keeps a slow store from holding up the main queue when the
    // two differ. this is only carried through and first used after the alive check back on main.
    keyringQueue().post([this, alive, secrets, main, generation, address, done = std::move(done)] {
        LibraryAccounts::Read read = LibraryAccounts::read(*secrets, address);
        main.post([this, alive, generation, address, done, tokens = std::move(read.tokens)] {
            if (alive.expired()) return;
            useSession(generation, address, makeSession(address, tokens), done);
        });
    });
}

// Asks for the categories, then the licenses, and only then switches over. A failed category
// request leaves server_ untouched, so a failed reload of the same server keeps its session and
// results.
void LibraryModel::useSession(std::uint64_t generation, const std::string& address,
                              std::shared_ptr<CloudSession> session, std::function<void()> done) {
    const std::weak_ptr<bool> alive = alive_;
    session->categories(
        [this, alive, generation, address, session, done](CloudResult<std::vector<CloudCategory>> categories) {
            if (alive.expired()) return;
            if (categories.error) {
                // An older attempt's failure isn't reported, as it would cover the state of the
                // newer one.
                if (generation == generation_)
                    loadError_ = "The Library server at " + address + " didn't answer: " + describe(categories.error);
                Q_EMIT changed();
                return done();
            }
            session->licenses(
                [this, alive, generation, address, session, done,
                 categories = std::move(*categories.value)](CloudResult<std::vector<CloudLicense>> licenses) {
                    if (alive.expired()) return;
                    // Licenses are not required to connect: on an error the previous list stays,
                    // which is empty after resetServer.
                    finishConnect(generation, address, session, categories,
                                  licenses.value ? *licenses.value : serverLicenses_, done);
                },
                onMain());
        },
        onMain());
}

// Makes the session current and gives the model an index with the server's categories but no
// entries of its own, since designs arrive through searches and lookups. The account is read last,
// off the main queue, so the catalog shows before it is known whether someone is signed in.
void LibraryModel::finishConnect(std::uint64_t generation, const std::string& address,
                                 std::shared_ptr<CloudSession> session, std::vector<CloudCategory> categories,
                                 std::vector<CloudLicense> licenses, std::function<void()> done) {
    // A newer reload decides what is shown.
    if (generation != generation_) return done();
    serverLicenses_ = std::move(licenses);
    serverCategories_ = std::move(categories);
    // From here on, callbacks of an earlier session find that server_ differs and don't store
    // their answers.
    server_ = session;
    // The base is a folder, so a server under a path keeps its files under it.
    client_ = makeClient(address + "/");
    loadedFrom_ = address;
    serverName_ = "Tavren Library";
    CatalogClient::Loaded index;
    index.index.formatVersion = 1;
    index.index.name = serverName_;
    index.index.summary = address;
    for (const CloudCategory& c : serverCategories_) index.index.categories.push_back({c.id, c.name, c.symbol});
    index.stored = services_.clock ? services_.clock() : 0;
    loaded_ = std::move(index);
    // Must come after server_ and loaded_ are set, as it does nothing without them. Designs
    // already seen survive a reload of the same server and refill the new, empty index.
    publishSeen();
    // A chosen category that the server no longer lists would filter by something the user can't
    // see.
    if (category_ && std::none_of(serverCategories_.begin(), serverCategories_.end(),
                                  [&](const CloudCategory& c) { return c.id == *category_; }))
        category_.reset();
    Q_EMIT changed();
    const std::weak_ptr<bool> alive = alive_;
    onSession<std::optional<CloudUser>>(
        session, [](CloudSession& s) { return s.user(); },
        [this, alive, session, done](std::optional<CloudUser> user) {
            // onSession has already made the alive check. Another session may have been adopted
            // while the user was read, and its account must stay.
            if (server_ != session) return done();
            account_ = user;
            Q_EMIT changed();
            if (!account_) return done();
            refreshUser(session, done);
        });
}

// Forgets what belongs to one server, so that its ids, cursor and account aren't used with the
// next. Clearing server_ also makes answers still under way fail their comparison with it. No
// change is signalled, and pinned_ and loaded_ stay as they are.
void LibraryModel::resetServer() {
    server_.reset();
    account_.reset();
    verification_.reset();
    results_.clear();
    nextCursor_.reset();
    remoteFavorites_.clear();
    favoritesCollectionID_.reset();
    seen_.clear();
    serverLicenses_.clear();
    serverCategories_.clear();
}

// A design received again replaces the earlier copy with the same id, so seen_ holds the latest
// details.
void LibraryModel::remember(const std::vector<CloudDesign>& designs) {
    for (const CloudDesign& d : designs) seen_[d.entry.id] = d;
    publishSeen();
}

// Rebuilds the entries whole from seen_. As ids compare as text, 2, 9 and 10 come out as 10, 2, 9.
// Nothing happens, and nothing is signalled, until there is both a server and an index.
void LibraryModel::publishSeen() {
    if (!server_ || !loaded_) return;
    // The map's order is the ids' ascending text order.
    loaded_->index.entries.clear();
    for (const auto& [id, design] : seen_) loaded_->index.entries.push_back(design.entry);
    Q_EMIT changed();
}

// Updates each list that holds its own copy of the design, so they don't disagree. Positions are
// kept and a design missing from a list isn't added to it. The caller has to signal the change.
void LibraryModel::replace(const CloudDesign& design) {
    seen_[design.entry.id] = design;
    for (auto* list : {&results_, &remoteFavorites_}) {
        const auto it = std::find_if(list->begin(), list->end(),
                                     [&](const CloudDesign& d) { return d.entry.id == design.entry.id; });
        if (it != list->end()) *it = design;
    }
}

// An equal value isn't signalled, so setting the same state repeatedly doesn't redraw the
// listeners.
void LibraryModel::setVerification(std::optional<CloudVerificationNeeded> verification) {
    if (verification == verification_) return;
    verification_ = std::move(verification);
    Q_EMIT changed();
}

// Takes effect in the results at the next finished search, which puts this design in front if it
// isn't listed already.
void LibraryModel::setPinned(std::optional<CloudDesign> design) {
    pinned_ = std::move(design);
    Q_EMIT changed();
}

// Joins everything a server search depends on, so a change in one part gives a new key, signing in
// or out included. Writing | for the separator, the query oak with no category, commercial only
// and signed out adds |oak||1| to the base address. Without a server the key is empty.
std::string LibraryModel::serverSearchKey() const {
    if (!server_) return {};
    std::string key = server_->baseURL();
    for (const std::string& part : {query_, category_.value_or(""), std::string(commercialOnly_ ? "1" : "0"),
                                    account_ ? account_->id : std::string()})
        key += searchKeySeparator + part;
    return key;
}

// Replaces results_ with a first page. An unfiltered search fetches the featured feed first and
// lists it ahead of the page; a filtered one goes straight to the page. Query and filters are read
// when the page request goes out. Once the model is gone, done isn't called.
void LibraryModel::searchServer(CancellationToken token, std::function<void()> done) {
    if (!done) done = [] {};
    if (!server_) return done();
    const std::weak_ptr<bool> alive = alive_;
    auto start = [this, alive, token, done] {
        if (alive.expired()) return;
        // During the wait this search may have been superseded or the server left, so both are
        // checked before anything is sent.
        if (token.isCancelled() || !server_) return done();
        const std::shared_ptr<CloudSession> session = server_;
        searching_ = true;
        Q_EMIT changed();
        const auto failed = [this, alive, token, done](std::exception_ptr error) {
            if (alive.expired()) return;
            // A cancelled search must not put its error over the state of the search that replaced
            // it.
            if (!token.isCancelled()) loadError_ = describe(error);
            searching_ = false;
            Q_EMIT changed();
            done();
        };
        auto page = [this, alive, token, done, failed, session](std::vector<CloudDesign> featured) {
            if (alive.expired()) return;
            // Only an empty query asks for the newest first; with search text no order is
            // requested.
            session->search(
                query_, category_, commercialOnly_, query_.empty() ? std::optional<std::string>("newest") : std::nullopt,
                std::nullopt, pageLimit,
                [this, alive, token, done, failed, session, featured](CloudResult<CloudPage> r) {
                    if (alive.expired()) return;
                    if (r.error) return failed(r.error);
                    // A superseded search, or one of a server left meanwhile, changes nothing.
                    if (token.isCancelled() || server_ != session) {
                        searching_ = false;
                        Q_EMIT changed();
                        return done();
                    }
                    // Featured designs A, B and a page of B, C give A, B, C. A pinned D then makes
                    // it D, A, B, C, while a pinned B stays where it is.
                    std::vector<CloudDesign> list = featured;
                    for (const CloudDesign& d : r.value->items)
                        if (!listed(featured, d.entry.id)) list.push_back(d);
                    if (pinned_ && !listed(list, pinned_->entry.id)) list.insert(list.begin(), *pinned_);
                    results_ = std::move(list);
                    nextCursor_ = r.value->nextCursor;
                    loadError_.reset();
                    // Cleared before remember, which signals a change itself: its listeners should
                    // already see a finished search.
                    searching_ = false;
                    remember(results_);
                    Q_EMIT changed();
                    done();
                },
                onMain(token));
        };
        // A category set to empty text counts as no category.
        const bool unfiltered = blankQuery(query_) && (!category_ || category_->empty()) && !commercialOnly_;
        if (!unfiltered) return page({});
        session->feed(
            "featured", std::nullopt, featuredLimit,
            [alive, failed, page](CloudResult<CloudPage> r) {
                if (alive.expired()) return;
                if (r.error) return failed(r.error);
                page(std::move(r.value->items));
            },
            onMain(token));
    };
    // An empty query isn't being typed, so it needn't wait.
    if (query_.empty()) return start();
    // Typing within the wait restarts the panel's task, so only the last change asks.
    services_.main->after(searchDelay, start);
}

// Appends the page after nextCursor_ to results_, using the same sort rule as searchServer so that
// the pages fit together.
void LibraryModel::loadMore(std::function<void()> done) {
    if (!done) done = [] {};
    // No cursor means no further page. The searching_ check keeps two requests from using the same
    // cursor, and a page from being requested while a search is replacing the list.
    if (!server_ || !nextCursor_ || searching_) return done();
    searching_ = true;
    Q_EMIT changed();
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CloudSession> session = server_;
    session->search(
        query_, category_, commercialOnly_, query_.empty() ? std::optional<std::string>("newest") : std::nullopt,
        nextCursor_, pageLimit,
        [this, alive, session, done](CloudResult<CloudPage> r) {
            if (alive.expired()) return;
            searching_ = false;
            if (server_ != session) {
                Q_EMIT changed();
                return done();
            }
            if (r.error) {
                loadError_ = describe(r.error);
            } else {
                // The check runs against the growing list, so A, B followed by a page of B, C, C
                // becomes A, B, C.
                for (const CloudDesign& d : r.value->items)
                    if (!listed(results_, d.entry.id)) results_.push_back(d);
                // Moved on only after a success, so a failed page can be asked for again with the
                // old cursor.
                nextCursor_ = r.value->nextCursor;
                remember(r.value->items);
            }
            Q_EMIT changed();
            done();
        },
        onMain());
}

// Answers at once, before returning, when the index has the entry; otherwise the server is asked.
// A failed request and a missing server both give nullopt, so the caller can't tell them apart.
void LibraryModel::lookUp(const std::string& entryID, std::function<void(std::optional<CatalogEntry>)> done) {
    if (loaded_)
        if (const CatalogEntry* e = loaded_->index.entry(entryID)) return done(*e);
    if (!server_) return done(std::nullopt);
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CloudSession> session = server_;
    session->design(
        entryID,
        [this, alive, session, done](CloudResult<CloudDesign> r) {
            if (alive.expired()) return;
            if (!r.value) return done(std::nullopt);
            // Remembering the design puts it in the index, so the next lookup of this id is
            // answered without a request.
            if (server_ == session) remember({*r.value});
            done(r.value->entry);
        },
        onMain());
}

// Finds only designs received since the last resetServer; it doesn't ask the server.
std::optional<CloudDesign> LibraryModel::cloudDesign(const CatalogEntry& entry) const {
    const auto it = seen_.find(entry.id);
    if (it == seen_.end()) return std::nullopt;
    return it->second;
}

// Without a server or an account the favorite is changed locally by the one-argument overload, and
// what it throws is passed to done. Signed in, the server's favorites collection is changed first
// and remoteFavorites_ follows only after a success.
void LibraryModel::toggleFavorite(const CatalogEntry& entry, std::function<void(std::exception_ptr)> done) {
    if (!server_ || !account_) {
        try {
            toggleFavorite(entry);
        } catch (...) {
            return done(std::current_exception());
        }
        return done(nullptr);
    }
    // Read once before the requests, so that the change sent and the local update agree even if
    // the list changes meanwhile.
    const bool was = isFavorite(entry);
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CloudSession> session = server_;
    auto set = [this, alive, session, entry, was, done](const std::string& collection) {
        session->setInCollection(
            collection, entry.id, !was,
            [this, alive, session, entry, was, done](CloudResult<CloudNothing> r) {
                if (alive.expired()) return;
                if (r.error) return done(r.error);
                if (server_ == session) {
                    const auto seen = seen_.find(entry.id);
                    // A new favorite goes to the front, with its details taken from seen_.
                    if (!was && seen != seen_.end()) {
                        remoteFavorites_.insert(remoteFavorites_.begin(), seen->second);
                    } else {
                        std::erase_if(remoteFavorites_, [&](const CloudDesign& d) { return d.entry.id == entry.id; });
                    }
                    Q_EMIT changed();
                }
                done(nullptr);
            },
            onMain());
    };
    if (favoritesCollectionID_) return set(*favoritesCollectionID_);
    session->favouritesCollection(
        {},
        [this, alive, session, set, done](CloudResult<std::string> id) {
            if (alive.expired()) return;
            if (id.error) return done(id.error);
            // Kept so that later toggles and loads skip this request; resetServer drops it, as the
            // id belongs to one server.
            if (server_ == session) favoritesCollectionID_ = *id.value;
            set(*id.value);
        },
        onMain());
}

// Signed in, the server's collection replaces remoteFavorites_. Signed out, the local favorites'
// designs are only gathered into seen_, so that the index has entries for them.
void LibraryModel::loadFavorites(std::function<void()> done) {
    if (!done) done = [] {};
    if (!server_) return done();
    const std::string key = catalogKey();
    std::vector<std::string> local;
    for (const LibraryFavorite& f : favorites_)
        if (f.catalog == key) local.push_back(f.entryID);
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CloudSession> session = server_;
    if (account_) {
        const auto failed = [this, alive, done](std::exception_ptr error) {
            if (alive.expired()) return;
            loadError_ = describe(error);
            Q_EMIT changed();
            done();
        };
        auto read = [this, alive, session, done, failed](const std::string& collection) {
            session->collection(
                collection, std::nullopt, favoritesLimit,
                [this, alive, session, done, failed](CloudResult<CloudPage> page) {
                    if (alive.expired()) return;
                    if (page.error) return failed(page.error);
                    if (server_ == session) {
                        remoteFavorites_ = page.value->items;
                        remember(remoteFavorites_);
                        Q_EMIT changed();
                    }
                    done();
                },
                onMain());
        };
        if (favoritesCollectionID_) return read(*favoritesCollectionID_);
        // Passes the ids of this catalog's local favorites along, where toggleFavorite passes
        // none. Once the collection's id is known, this request is skipped.
        session->favouritesCollection(
            local,
            [this, alive, session, read, failed](CloudResult<std::string> id) {
                if (alive.expired()) return;
                if (id.error) return failed(id.error);
                if (server_ == session) favoritesCollectionID_ = *id.value;
                read(*id.value);
            },
            onMain());
        return;
    }
    // Signed out: the designs of the local favourites, one after another.
    struct Walk {
        std::vector<std::string> ids;
        // Moved on before the request is sent, so a design that can't be fetched is passed over
        // instead of asked for again.
        std::size_t next = 0;
        std::vector<CloudDesign> found;
        std::function<void()> step;
    };
    auto walk = std::make_shared<Walk>();
    walk->ids = std::move(local);
    // step is stored inside Walk, so a strong pointer in its own closure would form a cycle and
    // leak. Between steps the pending request's callback is what keeps the walk alive.
    const std::weak_ptr<Walk> weakWalk = walk;
    walk->step = [this, alive, session, done, weakWalk] {
        const auto w = weakWalk.lock();
        if (!w || alive.expired()) return;
        // With ids a, b, c and only b unseen, a is copied, b is requested and the step returns;
        // the answer adds b and calls step again, which goes on at c.
        while (w->next < w->ids.size()) {
            const std::string id = w->ids[w->next++];
            if (const auto it = seen_.find(id); it != seen_.end()) {
                w->found.push_back(it->second);
                continue;
            }
            session->design(
                id,
                [w](CloudResult<CloudDesign> r) {
                    if (r.value) w->found.push_back(std::move(*r.value));
                    // No alive check is needed in this callback: it touches only the walk, and
                    // step makes the check before using the model.
                    w->step();
                },
                onMain());
            return;
        }
        if (server_ == session) remember(w->found);
        done();
    };
    walk->step();
}

// Flips the like on the server and then stores the state and count it answers with, instead of
// counting locally. Without a server it reports success and does nothing; without an account it
// reports notSignedIn.
void LibraryModel::toggleLike(const CatalogEntry& entry, std::function<void(std::exception_ptr)> done) {
    if (!server_) return done(nullptr);
    if (!account_) return done(std::make_exception_ptr(CloudError::notSignedIn()));
    const auto seen = seen_.find(entry.id);
    // A design that hasn't been seen is taken as not yet liked, so the call likes it.
    const bool liked = seen == seen_.end() ? true : !seen->second.liked;
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CloudSession> session = server_;
    session->setLiked(
        liked, entry.id,
        [this, alive, session, entry, done](CloudResult<CloudLike> r) {
            if (alive.expired()) return;
            if (r.error) return done(r.error);
            if (server_ == session)
                if (const auto it = seen_.find(entry.id); it != seen_.end()) {
                    CloudDesign d = it->second;
                    d.liked = r.value->liked;
                    d.likes = r.value->likes;
                    replace(d);
                    Q_EMIT changed();
                }
            done(nullptr);
        },
        onMain());
}

} // namespace quarn
