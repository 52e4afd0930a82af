/*
 * Turns a router or laser post into the short note shown under its picker, and builds the labels
 * for it. Both widgets work in two steps: a static text() picks the strings without touching a
 * widget, then fillPostNote() lays them out. A router post is first looked up among the controller
 * profiles and may have no note at all, while a laser profile carries its own.
 */
#include "QuarnUI/sheets/PostNote.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

constexpr const char* marlinRunLine = "Save the file, or run it from DAD Odediri or Zided Evureru on a Marlin machine.";
constexpr const char* connectorSymbol = "cable.connector";
constexpr const char* driveSymbol = "externaldrive";

// Puts a new layout on host, so it runs once per widget, from the constructor. Without a run line
// the column ends after the note.
void fillPostNote(QWidget* host, const PostNoteText& text) {
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* note = InspectorStyle::secondaryText(qs(text.note), true, host);
    note->setObjectName("postNote.note");
    column->addWidget(note);
    if (!text.runLine) return;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(host);
    // The icon is a square as tall as one line of the note's font, so it scales with the text.
    const int side = note->fontMetrics().height();
    icon->setPixmap(symbolIcon(text.runSymbol.value_or("")).pixmap(side, side));
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel* line = InspectorStyle::secondaryText(qs(*text.runLine), true, host);
    line->setObjectName("postNote.run");
    row->addWidget(line, 1);
    column->addLayout(row);
}

} // namespace

std::optional<PostNoteText> PostNote::text(const PostProcessor& post) {
    const ControllerProfile* profile = ControllerProfile::profile(post.id);
    if (!profile) return std::nullopt;
    PostNoteText t{profile->note, std::nullopt, std::nullopt};
    // The two id checks come before fileOnly, so these profiles get their own run line even if
    // they are also marked file-only. A profile that matches none of the three keeps just its
    // note.
    if (profile->id == "marlin") {
        t.runLine = marlinRunLine;
        t.runSymbol = connectorSymbol;
    } else if (profile->id == "onefinity") {
        t.runLine = "Save the file, or run it from DAD Odediri on an Onefinity / Buildbotics machine.";
        t.runSymbol = connectorSymbol;
    } else if (profile->fileOnly) {
        t.runLine = ControllerProfile::fileOnlyLine;
        t.runSymbol = driveSymbol;
    }
    return t;
}

PostNote::PostNote(const PostProcessor& post, QWidget* parent) : QWidget(parent) {
    setObjectName("PostNote");
    if (auto t = text(post)) fillPostNote(this, *t);
}

PostNoteText LaserPostNote::text(const LaserProfile& profile) {
    PostNoteText t{profile.note, std::nullopt, std::nullopt};
    if (profile.id == "marlin-laser") {
        t.runLine = marlinRunLine;
        t.runSymbol = connectorSymbol;
    } else if (profile.fileOnly) {
        t.runLine = ControllerProfile::fileOnlyLine;
        t.runSymbol = driveSymbol;
    }
    return t;
}

LaserPostNote::LaserPostNote(const LaserProfile& profile, QWidget* parent) : QWidget(parent) {
    setObjectName("LaserPostNote");
    fillPostNote(this, text(profile));
}

} // namespace quarn
