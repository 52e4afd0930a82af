#include "QuarnCore/CloudFiles/CloudFiles.h"

#include "QuarnCore/Cloud/CloudError.h"

namespace quarn {

struct CloudFiles::Run {
    bool sentAny = false;
    CloudFilesStatus final = CloudFilesStatus::synced();
    Done done;
};

void CloudFiles::sync(Done done) {
    status_ = CloudFilesStatus::syncing();
    pull([this, done](std::exception_ptr error) {
        if (error) {
            status_ = status(error);
            return done();
        }
        drain(done);
    });
}

void CloudFiles::drain(Done done) {
    if (draining_) return done();
    draining_ = true;
    status_ = CloudFilesStatus::syncing();
    auto run = std::make_shared<Run>();
    run->done = std::move(done);
    pick(run);
}

void CloudFiles::pick(std::shared_ptr<Run> run) {
    for (;;) {
        const auto next = std::find_if(queue_.begin(), queue_.end(),
                                       [&](const CloudUpload& u) { return !inFlight_ || u.id != *inFlight_; });
        if (next == queue_.end()) return endRun(run);
        const CloudUpload upload = *next;
        if (upload.bytes > limits_.maxFileBytes) {
            notices_.push_back(CloudFilesNotice::tooBig(upload.name, upload.bytes));
            giveUp(upload);
            continue;
        }
        if (state_.usage && state_.usage->quotaBytes > 0 &&
            state_.usage->usedBytes + upload.bytes > state_.usage->quotaBytes) {
            run->final = CloudFilesStatus::overQuota();
            return endRun(run);
        }
        inFlight_ = upload.id;
        return send(upload, guarded([this, run, upload](std::exception_ptr error) {
                        if (!error) {
                            inFlight_.reset();
                            run->sentAny = true;
                            return pick(run);
                        }
                        failed(run, upload, error);
                    }));
    }
}

void CloudFiles::failed(std::shared_ptr<Run> run, const CloudUpload& upload, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudFileConflict& conflict) {
        inFlight_.reset();
        resolveConflict(upload, conflict.current);
        return pick(run);
    } catch (const CloudError& e) {
        if (e.code == "upload_expired" || e.code == "upload_rejected" || e.status == 404 || e.status == 410) {
            inFlight_.reset();
            restart(upload, e.message);
            return pick(run);
        }
        if (e.code == "too_many_files") {
            inFlight_.reset();
            run->final = CloudFilesStatus::problem(e.message);
            return endRun(run);
        }
    } catch (...) {
    }
    const CloudFilesStatus mapped = status(error);
    switch (mapped.value) {
    case CloudFilesStatus::Case::offline:
    case CloudFilesStatus::Case::signedOut:
        inFlight_.reset();
        run->final = mapped;
        return endRun(run);
    case CloudFilesStatus::Case::overQuota:
        return server_->filesUsage(guarded([this, run](CloudResult<CloudFilesUsage> usage) {
                                       if (!usage.error) state_.usage = *usage.value;
                                       inFlight_.reset();
                                       run->final = CloudFilesStatus::overQuota();
                                       endRun(run);
                                   }),
                                   options());
    default: break;
    }
    inFlight_.reset();
    std::optional<CloudError> cloud;
    try {
        std::rethrow_exception(error);
    } catch (const CloudError& e) {
        cloud = e;
    } catch (...) {
    }
    if (cloud && cloud->status >= 400 && cloud->status <= 499) {
        if (cloud->status == 408 || cloud->status == 429) {
            run->final = mapped;
            return endRun(run);
        }
        if (cloud->status == 413 || cloud->code == "too_large")
            notices_.push_back(CloudFilesNotice::tooBig(upload.name, upload.bytes));
        else
            notices_.push_back(CloudFilesNotice::rejected(upload.name, mapped.text));
        giveUp(upload);
        return pick(run);
    }
    run->final = mapped;
    endRun(run);
}

void CloudFiles::endRun(std::shared_ptr<Run> run) {
    const auto end = [this, run] {
        try {
            save();
        } catch (const std::exception&) {
        }
        status_ = run->final;
        draining_ = false;
        inFlight_.reset();
        run->done();
    };
    if (!run->sentAny) return end();
    refreshUsage(guarded([end](std::exception_ptr) { end(); }));
}

} // namespace quarn
