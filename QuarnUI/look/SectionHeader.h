#pragma once

#include <QLabel>

namespace quarn {

// A panel's section heading: the title in upper case, small, semibold and dimmed.
class SectionHeader : public QLabel {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    QString title_;
    bool styling_ = false;
};

} // namespace quarn
