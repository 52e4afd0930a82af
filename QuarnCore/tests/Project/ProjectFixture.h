/*
 * Builds one project that fills every kind of record, for tests that write it, read it back or
 * damage one key at a time. The records refer to each other by id: one group joins the square, the
 * text block, the annotation and the array, and the frame path carries both the image and the
 * model. Ids are random, so two calls give different projects and a test has to compare within one
 * call. Tests address entries by index, so the order within each list matters.
 */
#pragma once

#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/RunSheet.h"

namespace quarn::fixtures {

// A document holding at least one of every record kind the file stores, with
// optional fields present, curves, bytes and odd numbers.
inline Project everyRecordProject() {
    Project p = Project::newJob();
    p.formatVersion = 16;
    p.job.name = "Sign";
    p.job.routerName = "Shop router";

    const Uuid group = Uuid::random(), layer2 = Uuid::random();
    // The three paths differ on purpose: a grouped closed polygon, an open curve with an arc and a
    // cubic on the second layer, and a plain frame.
    VectorPath square(Uuid::random(), std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, group);
    VectorPath arc(Uuid::random(), PathCurve({0, 0}, {PathSegment::arc({20, 0}, 0.5), PathSegment::cubic({25, 5}, {30, 5}, {35, 0.1})}), false);
    arc.layerID = layer2;
    VectorPath frame(Uuid::random(), std::vector<Vec2>{{50, 50}, {80, 50}, {80, 70}, {50, 70}}, true);
    p.paths = std::vector<VectorPath>{square, arc, frame};
    p.addLayer(std::string("Cut 6mm"), std::string("#ff0000"));
    // addLayer picks an id of its own. It is replaced by the one the arc path already carries;
    // without this the arc would point to a layer that does not exist.
    p.layers.mutate().back().id = layer2;
    p.layers.mutate().back().laser = LayerLaserSettings{};

    ToolpathSpec profile;
    profile.id = Uuid::random();
    profile.name = "Outline";
    profile.kind = ToolpathKind::profile;
    profile.tool.name = "1/4\" end mill";
    profile.tool.diameter = 6.35;
    profile.pathIDs = {square.id};
    profile.cutDepth = 0.1 + 0.2; // not a short decimal
    profile.priority = 2;
    profile.parameters.storage["finish"] = ParameterValue::ofBool(true);
    // Copied from the profile, so only id and kind differ. It must stay second in the list,
    // because the file tests look for the unknown kind at index 1.
    ToolpathSpec foreign = profile;
    foreign.id = Uuid::random();
    foreign.kind = ToolpathKind("com.example.unknown-strategy");
    ToolpathSpec imported = profile;
    imported.id = Uuid::random();
    imported.kind = ToolpathKind("imported-moves");
    p.toolpaths = std::vector<ToolpathSpec>{profile, foreign, imported};

    // The fraction 0.125 is exact in binary, so the time has no rounding of its own to blur the
    // round trip.
    p.appendChange("Add square", 8.25e8 + 0.125);

    TextBlock text;
    // A text block has no separate link to its outlines: its id is the group id of the paths.
    text.id = group;
    text.text = "Hi {Name}";
    text.family = "DejaVu Sans";
    text.capHeight = 12.5;
    text.alignment = "center";
    text.curveID = arc.id;
    text.curvePoints = std::vector<Vec2>{{0, 0}, {1, 1}};
    p.textBlocks = std::vector<TextBlock>{text};

    GroupAnnotation note;
    note.id = group;
    note.label = "Logo";
    note.intent = AssistantIntent::vcarve;
    note.note = "Carve it";
    p.annotations = std::vector<GroupAnnotation>{note};

    // value() throws if the encoder gives nothing, so a broken picture cannot slip into the
    // fixture. The same bytes serve as image, heights and mask.
    const auto png = HeightMap(2, 2, {0.f, 0.25f, 0.5f, 1.f}).pngData().value();
    PlacedImage picture;
    picture.id = Uuid::random();
    picture.frameID = frame.id;
    picture.png = png;
    picture.name = "photo";
    p.images = std::vector<PlacedImage>{picture};

    SurfaceDetail detail;
    detail.id = Uuid::random();
    detail.pathIDs = {square.id};
    detail.carve = SurfaceDetail::Carve::engrave;
    PlacedModel model(Uuid::random(), frame.id, png, 4.5, "relief", false, 0.15, png, {detail});
    p.models = std::vector<PlacedModel>{model};

    p.setPluginValue("quarn.textCounter", nlohmann::json(7));
    BarcodeBlock code;
    code.id = Uuid::random();
    code.settings.content = "{Serial}";
    code.settings.moduleSize = 0.5;
    code.settings.barHeight = 10;
    code.renderedContent = "0001";
    code.center = {40, 40};
    p.setBarcodes({code});

    // Carries the id of the imported toolpath, which is what ties the moves to it.
    ImportedMoves moves(imported.id,
                        std::vector<Move>{{MoveKind::rapid, {0, 0, 5}}, {MoveKind::plunge, {1, 1, -2}},
                                          {MoveKind::feed, {2, 1.5, -2}}},
                        std::string("0123456789abcdef"), Transform2D::rotation(0.5),
                        ImportedMoves::ImportedTool("V 60", ToolType::vBit, 12, 60, 0), 0.25);
    p.importedMoves = std::vector<ImportedMoves>{moves};

    p.cutOrderOptions = CutOrderOptions{false};
    RunSheet sheet;
    sheet.notes["router|tile0"] = "Check clamps";
    sheet.extraSteps.push_back({Uuid::random(), std::string("router|tile0"), "Flip", "Turn the board over"});
    // Given out of alphabetical order, so that code relying on sorted input would be noticed.
    sheet.done = {"b", "a"};
    p.runSheet = sheet;

    JobField field;
    field.name = "Serial";
    field.kind = JobField::Kind::number;
    field.digits = 4;
    field.position = 3;
    p.jobFields = std::vector<JobField>{field};

    ArraySettings settings;
    settings.layout = ArrayLayoutKind::circle;
    settings.startCorner = ArrayCorner::bottomRight;
    // The array takes the group and the square as its sources and asks for 3 copies.
    p.arrays = std::vector<PathArray>{PathArray(Uuid::random(), {group}, {square.id}, settings, 3)};
    return p;
}

} // namespace quarn::fixtures
