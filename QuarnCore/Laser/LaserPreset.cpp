/*
 * Defines the built-in laser machines with their starting tools and connection notes, and helps
 * choose among laser tools for a material. makeAll builds the presets once, and all hands out that
 * one list, on whose order the named accessors depend. Each preset holds a function that makes its
 * machine on request, so settings are consulted at that moment and not when the list is built. The
 * picker functions work on whatever tools they are given: groups sorts them into folders with the
 * help of folderMatches, and matching finds the listed tool that a given one still equals.
 */
#include "QuarnCore/Laser/LaserPreset.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/ToolMaterial.h"

namespace quarn {

namespace {

const char* mecpowNote() {
    return "Connects over USB, or over Wi-Fi to its MKS board: join the board's own network and connect to "
           "192.168.4.1, port 8080.";
}

// Starts from the generic machine, so whatever is not set here keeps the generic value. settings
// may be null, as noteForMachineNamed passes it, and is handed straight on to the password lookup.
LaserMachine mecpowMachine(const char* name, double width, double height, double rapid, const SettingsStore* settings) {
    LaserMachine m = LaserMachine::generic();
    m.name = name;
    m.width = width;
    m.height = height;
    m.rapidRate = rapid;
    m.connection = MachineConnection::laserNetwork("", MachineConnection::defaultAccessPointPassword(settings),
                                                   MachineConnection::mksTelnetPort);
    return m;
}

// One table serves both models, with a pair of power and speed columns for each. The larger model
// gets all 17 rows; the other gets 16, because the 7 mm board row has a speed of -1 there.
std::vector<LaserPreset::Row> mecpowRows(bool pro) {
    struct Spec {
        const char* name;
        bool cut;
        double x3Power, x3Speed, proPower, proSpeed; // a negative speed: not on the X3
    };
    static const Spec specs[] = {
        {"Wood board engrave", false, 1.0, 2500, 1.0, 5000},
        {"Bamboo engrave", false, 1.0, 2500, 1.0, 5000},
        {"Solid wood engrave", false, 1.0, 2500, 1.0, 5000},
        {"Leather engrave", false, 1.0, 2000, 1.0, 4500},
        {"Glass engrave (paint the surface first)", false, 1.0, 700, 1.0, 1200},
        {"Ceramic engrave (apply heat transfer paper first)", false, 1.0, 700, 1.0, 1200},
        {"Acrylic engrave (paint the surface first)", false, 1.0, 1500, 1.0, 2500},
        {"Stainless steel mark", false, 1.0, 300, 1.0, 600},
        {"Anodized metal mark", false, 1.0, 800, 1.0, 1500},
        {"Fabric engrave", false, 0.4, 5000, 0.2, 5000},
        {"Board 2 mm cut", true, 1.0, 180, 1.0, 300},
        {"Board 3 mm cut", true, 1.0, 120, 1.0, 250},
        {"Board 4 mm cut", true, 1.0, 90, 1.0, 200},
        {"Board 7 mm cut", true, 0, -1, 1.0, 90},
        {"Cardboard cut", true, 1.0, 1500, 1.0, 2500},
        {"Leather cut", true, 1.0, 100, 1.0, 2000},
        {"Fabric cut", true, 1.0, 1500, 1.0, 2500},
    };
    std::vector<LaserPreset::Row> rows;
    for (const Spec& s : specs) {
        if (pro) rows.push_back({s.name, s.proPower, s.proSpeed, s.cut});
        else if (s.x3Speed >= 0) rows.push_back({s.name, s.x3Power, s.x3Speed, s.cut});
    }
    return rows;
}

// The order of the returned list matters: the named accessors pick presets by index.
std::vector<LaserPreset> makeAll() {
    LaserPreset x3{"mecpow-x3", "Mecpow X3 (5 W)",
                   [](const SettingsStore* s) { return mecpowMachine("Mecpow X3", 400, 410, 10000, s); }, {}, mecpowNote()};
    // Filled in after construction because the tools take the preset's own title.
    x3.tools = LaserPreset::mecpowTools(x3.title, mecpowRows(false));
    LaserPreset pro{"mecpow-x3-pro", "Mecpow X3 Pro (10 W)",
                    [](const SettingsStore* s) { return mecpowMachine("Mecpow X3 Pro", 410, 410, 6000, s); }, {},
                    mecpowNote()};
    pro.tools = LaserPreset::mecpowTools(pro.title, mecpowRows(true));
    LaserPreset hd520{"nextwave-hd520-laser", "Next Wave HD520 laser (7 W)",
                      [](const SettingsStore*) {
                          LaserMachine m = LaserMachine::generic();
                          m.name = "Next Wave HD520 laser";
                          m.width = 635;
                          m.height = 508;
                          m.dynamicPower = false;
                          // Taken from the router preset so that the rapid rate is kept in one
                          // place for both machines.
                          m.rapidRate = RouterMachine::nextWaveShark().rapidRate;
                          m.hasZAxis = true;
                          m.ratedWatts = 7;
                          m.controller = GrblFlavor::nextWave;
                          return m;
                      },
                      {},
                      std::string("Connects over USB to the Shark's controller, as ") + ProductNames::cncWindow +
                          " does. Files are .tap with the laser at Z0: zero Z with the laser focused on the material "
                          "surface (on the machine bed when Job Setup's Z zero is the bed)."};
    // Speeds are in mm/min: 90 in/min * 25.4 = 2286.
    hd520.tools = LaserPreset::mecpowTools(hd520.title, {{"Full power, 90 in/min", 1.0, 2286, false}});
    return {x3, pro, hd520};
}

// Lower-cased words split at every character that is not a letter.
std::vector<std::string> words(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::vector<std::string> out;
    icu::UnicodeString current;
    // Ends the current word. Doing nothing on an empty one means that a run of separators, or one
    // at either end of the text, adds no empty words.
    auto flush = [&] {
        if (current.isEmpty()) return;
        std::string s;
        current.toLower().toUTF8String(s);
        out.push_back(s);
        current.remove();
    };
    // Steps by whole code points, which take one or two UTF-16 units, so a letter outside the
    // basic plane is not split in half.
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (u_isalpha(c)) current.append(c);
        else flush();
        i += U16_LENGTH(c);
    }
    flush();
    return out;
}

// The tolerance grows with the first argument once that reaches 1, and is a flat 1e-9 below it. At
// a feed of 3000 it is 0.000003, enough to absorb rounding but not an edit.
bool nearlyEqual(double given, double other) {
    const double tolerance = std::abs(given) >= 1 ? 1e-9 * std::abs(given) : 1e-9;
    return std::abs(given - other) <= tolerance;
}

} // namespace

const std::vector<LaserPreset>& LaserPreset::all() {
    // Built on the first call and kept until the program ends, so references into the list stay
    // valid. The language makes this first initialization happen once even with several threads.
    static const std::vector<LaserPreset> presets = makeAll();
    return presets;
}
const LaserPreset& LaserPreset::mecpowX3() { return all()[0]; }
const LaserPreset& LaserPreset::mecpowX3Pro() { return all()[1]; }
const LaserPreset& LaserPreset::nextWaveHD520() { return all()[2]; }

std::vector<Tool> LaserPreset::mecpowTools(const std::string& title, const std::vector<Row>& rows) {
    std::vector<Tool> tools;
    for (const Row& r : rows) tools.push_back(Tool::laser(r.name, title, r.power, r.speed, r.cut ? 0.15 : 0.1));
    return tools;
}

// Matches by prefix, so a machine whose name has had something added at the end still finds its
// note.
std::optional<std::string> LaserPreset::noteForMachineNamed(const std::string& machineName) {
    for (const LaserPreset& p : all()) {
        const std::string name = p.machine(nullptr).name;
        // The first preset's machine name is also the beginning of the second's, so the second
        // machine stops at the first preset. Both carry the same note, so the answer does not
        // depend on which one is found.
        if (machineName.rfind(name, 0) == 0) return p.note;
    }
    return std::nullopt;
}

namespace LaserPresetPicker {

// Gives the words of the material's label that are telling enough to look for in a folder name. A
// label such as "Red oak" would leave just "oak".
std::vector<std::string> materialWords(WoodSpecies material) {
    // Words too general to tell materials apart; left in, "red" would tie together folders for
    // unrelated woods. Entries must be lower case, since words lowers the label before the
    // comparison.
    static const std::vector<std::string> stop{"unspecified", "wood", "red", "hard", "black",
                                               "white", "western", "aromatic", "baltic", "sign"};
    std::vector<std::string> out;
    for (std::string& w : words(std::string(material.label()))) {
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(w);
        // Length is counted in characters, not bytes, so an accented letter does not make a short
        // word pass.
        if (u.countChar32() >= 3 && std::find(stop.begin(), stop.end(), w) == stop.end()) out.push_back(w);
    }
    return out;
}

// A folder suits a material in either of two ways: it names a tool material that the wood counts
// as, or it shares a telling word with the wood's label.
bool folderMatches(const std::string& folder, WoodSpecies material) {
    const ToolMaterialSet named = ToolMaterial::namedInFolder(folder);
    ToolMaterialSet suits = material.toolMaterials();
    // The generic wood has no particular kind, so a folder naming any of the woods suits it.
    if (material == WoodSpecies::generic) suits = ToolMaterial::woods();
    for (const ToolMaterial& m : named)
        if (suits.count(m)) return true;
    // Whole words are compared, so "oak" does not match a folder called "Soaked".
    const auto folderWords = words(folder);
    for (const std::string& w : materialWords(material))
        if (std::find(folderWords.begin(), folderWords.end(), w) != folderWords.end()) return true;
    return false;
}

std::vector<Group> groups(const std::vector<Tool>& tools, WoodSpecies material) {
    std::vector<Group> found;
    for (const Tool& t : tools) {
        if (t.type != ToolType::laser) continue;
        // Tools with no group and tools with an empty one share the "Laser" folder, along with
        // those really filed under that name.
        const std::string folder = t.group.value_or("").empty() ? std::string("Laser") : *t.group;
        auto it = std::find_if(found.begin(), found.end(), [&](const Group& g) { return g.folder == folder; });
        // Folders are kept in the order in which they first appear among the tools.
        if (it == found.end()) found.push_back({folder, {t}});
        else it->tools.push_back(t);
    }
    // Brings suitable folders to the front. The stable form keeps the order within both halves, so
    // the list does not shuffle beyond that when the material changes.
    std::stable_partition(found.begin(), found.end(), [&](const Group& g) { return folderMatches(g.folder, material); });
    return found;
}

// Tells whether a tool still has the values of its entry in the list. The first laser with the
// same id decides: if its speed, power or diameter differs, the result is none and later entries
// are not tried.
std::optional<Tool> matching(const Tool& tool, const std::vector<Tool>& in) {
    for (const Tool& t : in) {
        if (t.id != tool.id || t.type != ToolType::laser) continue;
        if (nearlyEqual(tool.feedRate, t.feedRate) && nearlyEqual(tool.laserPower, t.laserPower) &&
            nearlyEqual(tool.diameter, t.diameter))
            return t;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace LaserPresetPicker
} // namespace quarn
