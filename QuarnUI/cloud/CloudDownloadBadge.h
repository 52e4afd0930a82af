#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace quarn {

class CloudFilesModel;
class RefreshBatcher;

// Over the top of the work area while a cloud file is fetched to be opened:
// its progress and "Downloading <name>…". It places, shows and hides itself.
class CloudDownloadBadge : public QWidget {
    Q_OBJECT
public:
    explicit CloudDownloadBadge(CloudFilesModel& cloud, QWidget* parent);
    QLabel* textLabel() const { return text_; }
    QProgressBar* bar() const { return bar_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    CloudFilesModel& cloud_;
    QProgressBar* bar_ = nullptr;
    QLabel* text_ = nullptr;
    RefreshBatcher* batcher_ = nullptr;
};

} // namespace quarn
