#pragma once

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include "QuarnCore/Project/DetailCandidate.h"

class QVBoxLayout;

namespace quarn {

class Document;
class Editing;
class Toolpaths;
struct Units;

// A large pick button: a symbol over a title over a line of detail, on a
// rounded plate tinted with the accent colour while it is the chosen one.
// Being chosen follows the data it is built from, never the last click.
class ChoiceTile : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceTile(const QString& title, const QString& symbol, const QString& detail, bool chosen,
               QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& symbolName() const { return symbol_; }
    const QString& detail() const { return detail_; }
    bool chosen() const { return isChecked(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Checked stands for chosen, which a click does not change.
    void nextCheckState() override {}

private:
    QFont titleFont() const;
    QFont detailFont() const;

    QString title_, symbol_, detail_;
};

// The inspector's "Emboss & Engrave" section for one surface-detail
// candidate: the carving tiles, the carving's fields, the laser burn tiles
// and at most one piece of advice. It holds no state of its own; the
// inspector builds a new one after every change.
class DetailSectionView : public QWidget {
    Q_OBJECT
public:
    DetailSectionView(Toolpaths& toolpaths, const Document& document, const Editing& editing, DetailCandidate candidate,
                      QWidget* parent = nullptr);

    struct Advice {
        QString headline, message, symbol;
    };
    static QString headerText(const DetailCandidate& candidate);
    // The card under the laser tiles, if any.
    static std::optional<Advice> bottomAdvice(const DetailCandidate& candidate,
                                              const std::optional<Uuid>& pendingDetailTip, const Units& units);
    // The candidate's detail when it carves, and none for a laser burn alone.
    static std::optional<SurfaceDetail> carving(const DetailCandidate& candidate);

private:
    void addCarvingRow();
    void addFields(const SurfaceDetail& carving);
    void addLaserBlock();
    // Hands a copy of the carving detail with one field changed to the model.
    void commit(const std::function<void(SurfaceDetail&)>& change);

    Toolpaths& toolpaths_;
    const Document& document_;
    const Editing& editing_;
    DetailCandidate candidate_;
    QVBoxLayout* stack_ = nullptr;
};

} // namespace quarn
