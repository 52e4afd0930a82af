// Material records written field by field by our own fixture writer.
#include <gtest/gtest.h>

#include "QuarnCRVPlugin/Core/CrvMaterial.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"

using namespace quarn;
using namespace quarn::crv;
using quarn::crv::testing::RecordWriter;

namespace {

// One row pairs a material name with the species it must give. An empty species says the name must
// match nothing.
struct SpeciesCase {
    const char* name;
    std::optional<WoodSpecies::Value> species;
};

class CrvMaterialSpecies : public ::testing::TestWithParam<SpeciesCase> {};

TEST_P(CrvMaterialSpecies, KeywordRowsInOrder) {
    const auto got = CrvMaterial::species(GetParam().name);
    // Presence is compared first and a mismatch ends the test, so the line below never reads an
    // expected species the row lacks.
    ASSERT_EQ(got.has_value(), GetParam().species.has_value()) << GetParam().name;
    if (got) {
        EXPECT_EQ(got->value, *GetParam().species) << GetParam().name;
    }
}

// Several names fit more than one keyword, and the rows fix which wins. "Cashew" counts as ash, so
// a keyword may sit inside a word, yet "Washed Pine" holds the same letters and must give pine.
// "Cherry MDF" must give mdf. Upper case, the space in "PURPLE HEART" and the spelling "padouk"
// must not get in the way.
INSTANTIATE_TEST_SUITE_P(Rows, CrvMaterialSpecies,
                         ::testing::Values(SpeciesCase{"Baltic Birch Plywood", WoodSpecies::balticBirchPlywood},
                                           SpeciesCase{"Aromatic Red Cedar", WoodSpecies::aromaticCedar},
                                           SpeciesCase{"White Oak", WoodSpecies::whiteOak},
                                           SpeciesCase{"Red Oak", WoodSpecies::redOak},
                                           SpeciesCase{"Cherry MDF", WoodSpecies::mdf},
                                           SpeciesCase{"Ash", WoodSpecies::ash},
                                           SpeciesCase{"Cashew", WoodSpecies::ash},
                                           SpeciesCase{"Washed Pine", WoodSpecies::pine},
                                           SpeciesCase{"PURPLE HEART", WoodSpecies::purpleheart},
                                           SpeciesCase{"padouk", WoodSpecies::padauk},
                                           SpeciesCase{"Hard Maple", WoodSpecies::hardMaple},
                                           SpeciesCase{"Acrylic", std::nullopt}));

TEST(CrvMaterialName, FindsTheWideStringAfterTheMarker) {
    RecordWriter w;
    // Twenty zero bytes part the marker from the string, so the reader has to search for it. The
    // blanks and the tab around the name are trimmed off.
    w.bytes("junk").ascii("LevelEffectDefault").zeros(20).wide("  Hard Maple \t").zeros(4);
    EXPECT_EQ(CrvMaterial::name(w.data), "Hard Maple");
}

TEST(CrvMaterialName, AbsentCases) {
    RecordWriter spaces;
    spaces.ascii("LevelEffectDefault").wide("   ");
    EXPECT_FALSE(CrvMaterial::name(spaces.data));

    RecordWriter noMarker;
    noMarker.ascii("LevelEffect").wide("Oak");
    EXPECT_FALSE(CrvMaterial::name(noMarker.data));

    RecordWriter tooFar;  // the string starts at byte 128 after the marker: outside the window
    tooFar.ascii("LevelEffectDefault").zeros(128).wide("Oak");
    EXPECT_FALSE(CrvMaterial::name(tooFar.data));

    RecordWriter justInside;  // the marker's last byte at 127
    // 125 zeros and the three bytes FF FE FF that open a wide string fill offsets 0 to 127.
    justInside.ascii("LevelEffectDefault").zeros(125).wide("Oak");
    EXPECT_EQ(CrvMaterial::name(justInside.data), "Oak");

    RecordWriter cut;  // marker present, string runs off the end
    // The length byte promises nine characters, but one follows.
    cut.ascii("LevelEffectDefault").bytes({0xFF, 0xFE, 0xFF, 9, 'O', 0});
    EXPECT_FALSE(CrvMaterial::name(cut.data));
}

} // namespace
