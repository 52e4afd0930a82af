/*
 * Adds up the counters of sync steps and gives each kind of sync failure the sentence that its
 * error carries as its message.
 */
#include "QuarnCore/ToolSync/ToolSyncPlan.h"

namespace quarn {

ToolSyncSummary& ToolSyncSummary::operator+=(const ToolSyncSummary& o) {
    added += o.added;
    updated += o.updated;
    removed += o.removed;
    restored += o.restored;
    linked += o.linked;
    keptLocal += o.keptLocal;
    held += o.held;
    sent += o.sent;
    deleted += o.deleted;
    return *this;
}

namespace {
const char* toolSyncSentence(ToolSyncError::Kind kind) {
    switch (kind) {
    case ToolSyncError::Kind::otherAccount:
        return "This tool library was synced with a different Tavren account. It will be merged into the account "
               "you're signed in to; nothing is deleted.";
    case ToolSyncError::Kind::libraryUnreadable:
        return "Tavren couldn't read this device's tool library file, so it won't sync until that's fixed. A copy "
               "of the file was kept next to it.";
    }
    // Reached only by a value outside the enumeration; with no default in the switch, a compiler
    // can still warn about a new kind that has no sentence.
    return "";
}
} // namespace

ToolSyncError::ToolSyncError(Kind kind) : Error(toolSyncSentence(kind)), kind_(kind) {}

} // namespace quarn
