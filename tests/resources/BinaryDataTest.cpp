/*
 * Checks the BinaryData catalogue against the resource files on disk. It compares the named
 * arrays, the lists of identifiers and original file names, and the two lookup functions with each
 * other and with the files' bytes. Data lookup goes by a hash of the identifier, so the reference
 * resourceNameHash is pinned to known values and then used to show that no two identifiers
 * collide, and what happens to a text that does. The model files are optional: the catalogue holds
 * 20 entries without them and 40 with them.
 */
#include "support/ResourceFiles.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

using namespace duna;
using namespace duna::testsupport;

namespace
{
// Pairs a lookup key with the array reached by its C++ name and with the original file name.
// Because the arrays are named in code, a resource that vanishes breaks the build.
struct Named
{
    const char* identifier;
    const char* data;
    int size;
    const char* fileName;
};

// The resources the editor names directly, with the file each must come from.
const std::vector<Named>& editorResources()
{
    static const std::vector<Named> list {
        { "meter_led_png", BinaryData::meter_led_png, BinaryData::meter_led_pngSize, "meter_led.png" },
        { "clip_led_png", BinaryData::clip_led_png, BinaryData::clip_led_pngSize, "clip_led.png" },
        { "ultrX_png", BinaryData::ultrX_png, BinaryData::ultrX_pngSize, "ultrX.png" },
        { "whitesmall_png", BinaryData::whitesmall_png, BinaryData::whitesmall_pngSize, "whitesmall.png" },
        { "Delete_60x60_png", BinaryData::Delete_60x60_png, BinaryData::Delete_60x60_pngSize, "Delete_60x60.png" },
        { "DriveTypeKnob_png", BinaryData::DriveTypeKnob_png, BinaryData::DriveTypeKnob_pngSize, "DriveTypeKnob.png" },
        { "GREENKNOB_png", BinaryData::GREENKNOB_png, BinaryData::GREENKNOB_pngSize, "GREENKNOB.png" },
        { "knob_png", BinaryData::knob_png, BinaryData::knob_pngSize, "knob.png" },
        { "knob_bidirectional_png", BinaryData::knob_bidirectional_png, BinaryData::knob_bidirectional_pngSize, "knob_bidirectional.png" },
        { "knob_reverse_png", BinaryData::knob_reverse_png, BinaryData::knob_reverse_pngSize, "knob_reverse.png" },
        { "LeftPreset_60x60_png", BinaryData::LeftPreset_60x60_png, BinaryData::LeftPreset_60x60_pngSize, "LeftPreset_60x60.png" },
        { "PowerOnOff_png", BinaryData::PowerOnOff_png, BinaryData::PowerOnOff_pngSize, "PowerOnOff.png" },
        { "RedKnob_png", BinaryData::RedKnob_png, BinaryData::RedKnob_pngSize, "RedKnob.png" },
        { "DUN_A_backF_png", BinaryData::DUN_A_backF_png, BinaryData::DUN_A_backF_pngSize, "DUN_A_backF.png" },
        { "RightPreset_60x60_png", BinaryData::RightPreset_60x60_png, BinaryData::RightPreset_60x60_pngSize, "RightPreset_60x60.png" },
        { "Save_60x60_png", BinaryData::Save_60x60_png, BinaryData::Save_60x60_pngSize, "Save_60x60.png" },
        { "SmallGreenKnob_png", BinaryData::SmallGreenKnob_png, BinaryData::SmallGreenKnob_pngSize, "SmallGreenKnob.png" },
        { "SwitchOnOff_png", BinaryData::SwitchOnOff_png, BinaryData::SwitchOnOff_pngSize, "SwitchOnOff.png" },
        { "WhiteKnob_png", BinaryData::WhiteKnob_png, BinaryData::WhiteKnob_pngSize, "WhiteKnob.png" },
        { "VogieSemiBoldExpanded_ttf", BinaryData::VogieSemiBoldExpanded_ttf, BinaryData::VogieSemiBoldExpanded_ttfSize, "Vogie-SemiBoldExpanded.ttf" },
    };
    return list;
}

// Combines four types with five rates into 20 identifiers, from "API_44_json" to "TRI_192_json".
// They account for the difference between a catalogue of 20 entries and one of 40.
std::vector<std::string> modelIdentifiers()
{
    std::vector<std::string> ids;

    for (const char* type : { "API", "NEVE", "PEN", "TRI" })
        for (const char* rate : { "44", "48", "88", "96", "192" })
            ids.push_back (std::string (type) + "_" + rate + "_json");

    return ids;
}

// One model stands for the whole set: if it is present and others are missing, the model test
// fails instead of being skipped.
bool catalogueHasModels()
{
    int size = 0;
    return BinaryData::getNamedResource ("API_44_json", size) != nullptr;
}

} // namespace

TEST (ResourceNameHash, MatchesTheKnownValues)
{
    // Guards the reference hash the other tests rely on.
    EXPECT_EQ (resourceNameHash ("meter_led_png"), 0x05AC3F3Fu);
    EXPECT_EQ (resourceNameHash ("clip_led_png"), 0x69F68006u);
    EXPECT_EQ (resourceNameHash ("knob_png"), 0xE90704E0u);
    // The value follows from multiplying by 31 and adding the next byte, starting at 0: 97 * 31 +
    // 98 is 3105, and 3105 * 31 + 99 is 96354, or 0x17862.
    EXPECT_EQ (resourceNameHash ("abc"), 0x17862u);
    // Bytes count as signed here: 0xC3 is -61 and 0xA9 is -87, so the sum is -61 * 31 - 87 =
    // -1978, which wraps to 0xFFFFF846.
    EXPECT_EQ (resourceNameHash ("\xC3\xA9"), 0xFFFFF846u);
    EXPECT_EQ (resourceNameHash ("lOob_png"), resourceNameHash ("knob_png"));
}

TEST (BinaryDataCatalogue, HoldsExactlyTheResourceFilesOfTheSourceTree)
{
    // A multiset keeps repeated names, so two files with one name in different folders need two
    // catalogue entries.
    std::multiset<std::string> expected;

    for (const auto& path : catalogueSourceFiles())
        expected.insert (path.filename().string());

    const std::multiset<std::string> actual (BinaryData::originalFilenames,
                                             BinaryData::originalFilenames + BinaryData::namedResourceListSize);
    EXPECT_EQ (actual, expected);

    const auto files = catalogueSourceFiles();
    const bool modelsPresent = std::any_of (files.begin(), files.end(),
                                            [] (const auto& p) { return p.extension() == ".json"; });
    // A single .json file is enough to demand the full 40, so a partial set of models fails here.
    EXPECT_EQ (BinaryData::namedResourceListSize, modelsPresent ? 40 : 20);
}

TEST (BinaryDataCatalogue, IdentifiersFollowTheNamingRuleAndHaveDistinctHashes)
{
    std::set<uint32_t> hashes;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        SCOPED_TRACE (BinaryData::originalFilenames[i]);
        EXPECT_EQ (std::string (BinaryData::namedResourceList[i]), resourceIdentifierFor (BinaryData::originalFilenames[i]));
        // insert reports false for a value already present. Two identifiers with one hash could
        // not be told apart by getNamedResource, which goes by the hash.
        EXPECT_TRUE (hashes.insert (resourceNameHash (BinaryData::namedResourceList[i])).second);
    }

    // Names of the kinds the rule has to handle beyond the plain ones.
    EXPECT_EQ (resourceIdentifierFor ("Vogie-SemiBoldExpanded.ttf"), "VogieSemiBoldExpanded_ttf");
    // A hyphen vanishes, spaces and dots turn into underscores, and letter case stays. A leading
    // digit gets an underscore in front, since a C++ identifier cannot begin with a digit.
    EXPECT_EQ (resourceIdentifierFor ("Techovier Black.ttf"), "Techovier_Black_ttf");
    EXPECT_EQ (resourceIdentifierFor ("CHUBBYCHOO-SEMIBOLD.OTF"), "CHUBBYCHOOSEMIBOLD_OTF");
    EXPECT_EQ (resourceIdentifierFor ("2TRK_96.wav"), "_2TRK_96_wav");
    EXPECT_EQ (resourceIdentifierFor ("01 Digit.ttf"), "_01_Digit_ttf");
}

TEST (BinaryDataCatalogue, EditorResourcesAreFoundByIdentifier)
{
    for (const auto& r : editorResources())
    {
        SCOPED_TRACE (r.identifier);
        int size = -1;
        // Pointers are compared, so the lookup has to return the very array, not a copy with equal
        // bytes.
        EXPECT_EQ (BinaryData::getNamedResource (r.identifier, size), r.data);
        EXPECT_EQ (size, r.size);
        const char* fileName = BinaryData::getNamedResourceOriginalFilename (r.identifier);
        ASSERT_NE (fileName, nullptr);
        EXPECT_STREQ (fileName, r.fileName);
    }
}

TEST (BinaryDataCatalogue, ModelFilesAreFoundByIdentifier)
{
    if (! catalogueHasModels())
        GTEST_SKIP() << "the drive model files are not in resources/models yet";

    for (const auto& id : modelIdentifiers())
    {
        SCOPED_TRACE (id);
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (id.c_str(), size), nullptr);
        EXPECT_GT (size, 0);
        const char* fileName = BinaryData::getNamedResourceOriginalFilename (id.c_str());
        ASSERT_NE (fileName, nullptr);
        // The last 5 characters, "_json", give way to ".json", so "API_44_json" must report
        // "API_44.json".
        EXPECT_EQ (std::string (fileName), id.substr (0, id.size() - 5) + ".json");
    }
}

TEST (BinaryDataCatalogue, EveryResourceHoldsItsFileFollowedByTwoZeroBytes)
{
    std::map<std::string, std::filesystem::path> byName;

    for (const auto& path : catalogueSourceFiles())
        byName[path.filename().string()] = path;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        SCOPED_TRACE (BinaryData::originalFilenames[i]);
        int size = -1;
        const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);

        const auto file = byName.find (BinaryData::originalFilenames[i]);
        ASSERT_NE (file, byName.end());
        const auto bytes = readWholeFile (file->second);

        // Equal sizes are required first; otherwise memcmp could read past the end of the shorter
        // block.
        ASSERT_EQ ((size_t) size, bytes.size());
        EXPECT_EQ (std::memcmp (data, bytes.data(), bytes.size()), 0);
        // The two zeros lie beyond the reported size, so each array has to be at least size + 2
        // bytes long.
        EXPECT_EQ (data[size], 0);
        EXPECT_EQ (data[size + 1], 0);
    }
}

TEST (BinaryDataLookup, NamesThatAreNotIdentifiersFindNothing)
{
    const char* misses[] = {
        "",
        "knob.png",                    // a file name, not its identifier
        "Vogie-SemiBoldExpanded.ttf",
        "KNOB_PNG",                    // other letter case
        "knob_png ",                   // trailing space
        "knob_pngSize",
        "\xC3\xA9",                    // hashes to 0xFFFFF846, which no identifier has
    };

    for (const char* name : misses)
    {
        SCOPED_TRACE (name);
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        // A miss must also overwrite the size, so a caller that looks at the size alone sees no
        // data.
        EXPECT_EQ (size, 0);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }

    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (BinaryDataLookup, ATextWithAnIdentifiersHashFindsThatResourceButNoFileName)
{
    // "lOob_png" collides with knob_png; "q\xB4ob_png" does too, but only when the
    // byte 0xB4 counts as -76, so it also shows that bytes are sign-extended.
    for (const char* name : { "lOob_png", "q\xB4ob_png" })
    {
        SCOPED_TRACE (name);
        // The first two characters already bring the hashes together at 3427: 107 * 31 + 110 for
        // "kn", 108 * 31 + 79 for "lO" and 113 * 31 - 76 for the other spelling. The remaining
        // text is the same, so they stay equal.
        ASSERT_EQ (resourceNameHash (name), resourceNameHash ("knob_png"));
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), BinaryData::knob_png);
        EXPECT_EQ (size, BinaryData::knob_pngSize);
        // The file name lookup compares the text itself, so a mere collision yields nothing, while
        // the data lookup accepts the hash alone.
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }
}
