#include "QuarnUI/model/Messages.h"

#include <QPointer>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

std::optional<Messages::AlertMessage>
Messages::AlertMessage::importCard(const std::string& title, const std::vector<ImportNote>& notes) {
    ImportReport report(title, notes);
    if (report.sections.empty())
        return std::nullopt;
    return AlertMessage{Uuid::random(), title, report.plainText(), report};
}

void Messages::showToast(const std::string& text, const std::string& symbol,
                         const std::optional<std::string>& detail) {
    const Uuid id = Uuid::random();
    toast_ = Toast{id, text, symbol, detail};
    changes_.publish(ModelChanges::Topic::Toast);
    // Each toast stays its own full time; an older timer never clears a newer
    // toast. The model owns these messages, so while it lives they do.
    QPointer<ModelChanges> alive(&changes_);
    clock_.after(toastSeconds, [this, alive, id] {
        if (alive && toast_ && toast_->id == id)
            clearToast();
    });
}

void Messages::clearToast() {
    if (!toast_)
        return;
    toast_.reset();
    changes_.publish(ModelChanges::Topic::Toast);
}

void Messages::setAlert(std::optional<AlertMessage> alert) {
    alert_ = std::move(alert);
    changes_.publish(ModelChanges::Topic::Alert);
}

} // namespace quarn
