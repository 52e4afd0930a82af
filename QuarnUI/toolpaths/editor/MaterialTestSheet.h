#pragma once

#include <QDialog>

#include "QuarnUI/model/MaterialTestSettings.h"

class QLabel;

namespace quarn {

class AppModel;
class Toolpaths;

// A laser power and speed test grid, set up before the model adds it to the
// project. Speeds are in mm/min and lengths in mm whatever the job's units.
class MaterialTestSheet : public QDialog {
    Q_OBJECT
public:
    MaterialTestSheet(Toolpaths& toolpaths, MaterialTestSettings settings, QWidget* parent = nullptr);
    ~MaterialTestSheet() override;

    // The settings as the general test from the main window starts them.
    static MaterialTestSettings general();
    // Limits the settings before the grid is added.
    static void sanitize(MaterialTestSettings& t);
    // "25 squares in about 82 × 92 mm, …".
    static QString summary(const MaterialTestSettings& t);

    const MaterialTestSettings& settings() const { return t_; }
    void addTest();

private:
    void refreshSummary();

    Toolpaths& toolpaths_;
    MaterialTestSettings t_;
    QLabel* summary_ = nullptr;
};

// The main window's material test sheet, opened by the model's flag.
QDialog* makeMaterialTestSheet(AppModel& model, QWidget* parent);

} // namespace quarn
