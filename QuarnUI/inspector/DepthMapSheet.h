#pragma once

#include <optional>
#include <string>

#include <QDialog>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Models/DepthMapImage.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/Units.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QWidget;

namespace quarn {

class AdviceCard;
class CommittingNumberField;
class Document;
class Editing;
class Imports;
class ModelChanges;
class SettingsStore;

// The Save Depth Map sheet: shades, size and depth sense of the picture,
// kept in the user defaults, with the resulting pixel size and how to read
// the picture back elsewhere.
class DepthMapSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 440;
    static constexpr int inset = 20;
    static constexpr double defaultDpi = 254;
    static inline const std::string sixteenBitKey = "depthMap.sixteenBit";
    static inline const std::string useDpiKey = "depthMap.useDPI";
    static inline const std::string dpiKey = "depthMap.dpi";
    static inline const std::string invertKey = "depthMap.invert";

    struct Facets {
        SettingsStore& settings;
        Imports& imports;
        const Document& document;
        const Editing& editing;
        ModelChanges& changes;
    };

    explicit DepthMapSheet(Facets model, QWidget* parent = nullptr);

    // The stored choices as picture options.
    static DepthMapImage::Options options(const SettingsStore& settings);
    // Clamped into the allowed range before it is stored.
    static void storeDpi(SettingsStore& settings, double dpi);
    static std::string sizeHeadline(const std::optional<HeightMap>& map, const std::optional<Rect2>& frame,
                                    const DepthMapImage::Options& options);
    static std::string sizeMessage(const std::optional<HeightMap>& map, const std::optional<Rect2>& frame,
                                   const std::optional<PlacedModel>& placed, Units units,
                                   const DepthMapImage::Options& options);

    // The model the sheet works on: the chosen one, else the selection's, else the first.
    std::optional<PlacedModel> placed() const;
    std::optional<Rect2> frameRect() const;
    const std::optional<HeightMap>& map() const { return map_; }
    QPushButton* saveButton() const { return save_; }
    AdviceCard* summaryCard() const { return card_; }

    void done(int result) override;

private:
    void readMap();
    void refresh();

    Facets model_;
    std::optional<HeightMap> map_;
    QLabel* subtitle_ = nullptr;
    QAbstractButton* sixteen_ = nullptr;
    QAbstractButton* eight_ = nullptr;
    QLabel* shadesCaption_ = nullptr;
    QAbstractButton* ownSize_ = nullptr;
    QAbstractButton* chooseDpi_ = nullptr;
    QWidget* dpiRow_ = nullptr;
    CommittingNumberField* dpiField_ = nullptr;
    QAbstractButton* invert_ = nullptr;
    AdviceCard* card_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace quarn
