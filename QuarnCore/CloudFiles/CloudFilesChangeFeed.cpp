/*
 * Brings the engine's file rows up to the server's revision and keeps the storage figures fresh. A
 * pull applies the changes to the state, drops expired trash, asks for usage through refreshUsage
 * when the figures may be stale, and then saves. Replies go through guarded, so an engine that is
 * gone leaves done uncalled.
 */
#include "QuarnCore/CloudFiles/CloudFiles.h"

namespace quarn {

namespace {

constexpr double day = 86'400;
constexpr double usageMaxAge = 600;

} // namespace

void CloudFiles::pull(Failable done) {
    // Kept to compare at the end, so a pull that altered nothing writes nothing to disk.
    auto before = std::make_shared<CloudFilesState>(state_);
    server_->filesChanges(
        state_.rev,
        guarded([this, before, done](CloudResult<CloudFilesChanges> reply) {
            if (reply.error) return done(reply.error);
            CloudFilesChanges& changes = *reply.value;
            if (changes.full) {
                std::map<std::string, CloudFile> files;
                for (auto& file : changes.files) files.insert_or_assign(file.id, std::move(file));
                state_.files = std::move(files);
                state_.lastFullRefresh = now();
            } else {
                for (auto& file : changes.files) state_.files.insert_or_assign(file.id, std::move(file));
            }
            // Done after the rows are stored, so an id that is both listed and purged ends up
            // removed.
            for (const auto& id : changes.purged) state_.files.erase(id);
            const double at = now();
            std::erase_if(state_.files, [&](const auto& entry) {
                const CloudFile& file = entry.second;
                if (!file.deleted) return false;
                // With trashDays at 30 and no purgeAt, a trashed row goes 31 days after its
                // modified time.
                const double purge = file.purgeAt ? *file.purgeAt : file.modified + (limits_.trashDays + 1) * day;
                return purge <= at;
            });
            state_.rev = changes.rev;
            const bool changed = changes.full ? state_.files != before->files
                                              : !changes.files.empty() || !changes.purged.empty();
            bool wantUsage = !state_.usage || changed || !usageRefreshed_ || now() - *usageRefreshed_ >= usageMaxAge;
            // Fresh figures are also fetched when a waiting upload wouldn't fit the known ones: 90
            // used plus 20 waiting exceeds a quota of 100. The usage is set here, because its
            // absence already made wantUsage true.
            if (!wantUsage && state_.usage->quotaBytes > 0)
                for (const auto& upload : queue_)
                    if (state_.usage->usedBytes + upload.bytes > state_.usage->quotaBytes) wantUsage = true;
            const auto finishPull = [this, before, done] {
                if (state_ == *before) return done(nullptr);
                try {
                    save();
                } catch (...) {
                    return done(std::current_exception());
                }
                done(nullptr);
            };
            if (!wantUsage) return finishPull();
            refreshUsage([done, finishPull](std::exception_ptr error) {
                if (error) return done(error);
                finishPull();
            });
        }),
        options());
}

void CloudFiles::refreshUsage(Failable done) {
    server_->filesUsage(guarded([this, done](CloudResult<CloudFilesUsage> reply) {
                            if (reply.error) return done(reply.error);
                            // Set on success only, so a failed request doesn't make old figures
                            // look fresh.
                            usageRefreshed_ = now();
                            state_.usage = *reply.value;
                            if (reply.value->maxFileBytes && *reply.value->maxFileBytes > 0)
                                limits_.maxFileBytes = *reply.value->maxFileBytes;
                            done(nullptr);
                        }),
                        options());
}

} // namespace quarn
