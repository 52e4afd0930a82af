#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnUI/cloud/CloudFilesSheet.h"
#include "QuarnUI/model/ImportFlows.h"

class QWidget;

namespace quarn {

// Shows the cloud files browser while its owner holds a pick, and runs the
// sheet's follow-up (the pick's `picked` or `local`, or nothing) once the
// sheet has gone. The owner calls refresh() whenever its pick may have changed.
class CloudPickPresenter : public QObject {
    Q_OBJECT
public:
    using Get = std::function<std::optional<CloudPick>()>;
    using Set = std::function<void(std::optional<CloudPick>)>;
    using MakeSheet = std::function<CloudFilesSheet*(const CloudPick& pick, CloudFilesSheet::Finish finish,
                                                     QWidget* parent)>;

    CloudPickPresenter(QWidget* window, Get get, Set set, MakeSheet make);
    ~CloudPickPresenter() override;

    CloudFilesSheet* sheet() const { return sheet_; }
    void refresh();

private:
    void dismissed();

    QWidget* window_;
    Get get_;
    Set set_;
    MakeSheet make_;
    QPointer<CloudFilesSheet> sheet_;
    std::optional<Uuid> shownID_;
    std::function<void()> followUp_;
    bool refreshing_ = false;
};

class Imports;
class TaskQueue;
// The presenter of the imports' `cloudPick`, over `window`. The
// browser reads QUARN_CLOUD_FILTER from the process at each presentation.
CloudPickPresenter* makeCloudPickPresenter(Imports& imports, TaskQueue& clock, QWidget* window);

} // namespace quarn
