/*
 * Checks how the processor writes its state to a blob and what it makes of blobs handed back to
 * it. The tests take a blob from a processor or build one by hand, pass it to setStateInformation,
 * then read parameter values or save again and compare bytes. Data that the validator refuses must
 * leave the state as it was, while a damaged but readable blob is applied, with defaults for what
 * it lacks. The last test saves and restores on a second thread while parameters move on the
 * first.
 */
#include "host/StandInHost.h"
#include "plugin/PluginProcessor.h"
#include "presets/StateBlobValidator.h"
#include "support/StateBlobBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace duna;

using duna::test::BlobBuilder;

namespace
{
// Sorted by character code, capitals before small letters, which differs from the host order that
// starts with "intrimKnob". The blob test indexes this list from 0 to 24, so it needs an entry for
// each child.
const char* const parameterIdsInBlobOrder[] = {
    "DriveButton", "HFButton", "HFFreqKnob", "HFKnob", "HMButton", "HMFreqKnob", "HMKnob", "HMQKnob",
    "LFButton", "LFFreqKnob", "LFKnob", "LMButton", "LMFreqKnob", "LMKnob", "LMQKnob", "LPHPButton",
    "driveKnob", "driveTypeKnob", "drymixKnob", "hpKnob", "intrimKnob", "lpKnob", "outtrimKnob",
    "powerButton", "ultraButton"
};

// Reads the plain value from the atomic. The ID must exist, since the pointer is used unchecked.
float plainValue (GuipluginAudioProcessor& p, const char* id)
{
    return p.getValueTreeState().getRawParameterValue (id)->load();
}

// Goes through the normalised value like a host change, so the result is snapped to the
// parameter's step. For the output trim 6 becomes (6 + 12) / 24 = 0.75 on the way in.
void setPlainValue (GuipluginAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::MemoryBlock stateOf (GuipluginAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Parses with JUCE's reader directly and without the validator, so it shows what the bytes
// themselves hold and not what a processor made of them.
juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

// Every parameter away from its default, so a restore that drops one shows.
void setEveryParameter (GuipluginAudioProcessor& p, float proportion)
{
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (proportion);
}
} // namespace

// Pins the exact format, because sessions saved by a host hold these bytes. A renamed property, a
// new parameter or another child order shows up here.
TEST (State, FreshBlobBytesAndChildOrder)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    const auto blob = stateOf (processor);

    // Made up of 72 bytes up to and including the child count, 33 bytes for each of the 25
    // children apart from the letters of its ID, and 218 ID letters: 72 + 825 + 218 = 1115.
    ASSERT_EQ (blob.getSize(), 1115u);

    // Spells out the root, its two properties and the first child by hand, independent of the
    // writer being tested.
    BlobBuilder head;
    head.text ("DUNA").count (2)
        .text ("Current_Selected_Preset").textValue ("Default")
        .text ("Preset_Has_Been_Modified").raw ({ 1, 1, 3 })
        .count (25)
        .text ("PARAM").count (2).text ("id").textValue ("DriveButton")
        .text ("value").doubleValue (1.0).count (0);
    const auto expectedHead = head.block();

    ASSERT_EQ (expectedHead[0], 'D');
    // Compares only as many bytes as the expected head has. The children after the first are
    // covered by the tree walk below.
    EXPECT_EQ (juce::MemoryBlock (blob.getData(), expectedHead.getSize()), expectedHead);

    const auto tree = treeOf (blob);
    ASSERT_EQ (tree.getNumChildren(), 25);

    for (int i = 0; i < 25; ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType().toString(), "PARAM");
        EXPECT_EQ (child.getProperty ("id").toString(), parameterIdsInBlobOrder[i]) << "child " << i;
        // Switches too are stored as doubles, not as booleans.
        EXPECT_TRUE (child.getProperty ("value").isDouble());
    }
}

TEST (State, RoundTripKeepsEveryValueAndBothPresetProperties)
{
    auto sourceOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& source = *sourceOwner;
    setEveryParameter (source, 0.3f);
    // Written straight into the state tree, since these two are properties of the root and not
    // parameters. The null argument means no undo manager records the change.
    source.getValueTreeState().state.setProperty ("Current_Selected_Preset", "Bright Vocal", nullptr);
    source.getValueTreeState().state.setProperty ("Preset_Has_Been_Modified", true, nullptr);
    const auto blob = stateOf (source);

    auto targetOwner = std::make_unique<GuipluginAudioProcessor>();

    auto& target = *targetOwner;
    target.setStateInformation (blob.getData(), (int) blob.getSize());

    // Exact equality is fair here: the blob stores doubles, which hold a float without loss, and
    // both sides snap to the same steps.
    for (auto* id : parameterIdsInBlobOrder)
        EXPECT_EQ (plainValue (target, id), plainValue (source, id)) << id;

    const auto& root = target.getValueTreeState().state;
    EXPECT_EQ (root.getProperty ("Current_Selected_Preset").toString(), "Bright Vocal");
    EXPECT_TRUE ((bool) root.getProperty ("Preset_Has_Been_Modified"));
    // Saving the restored state must give the same bytes again, which also covers what the checks
    // above do not look at, such as child order and value types.
    EXPECT_EQ (stateOf (target), blob);
}

// The parameter tree copies changed values into its ValueTree on a timer, which gets no turn
// between the change and the save here. The save itself therefore has to flush them, or the blob
// would still say 0.
TEST (State, BlobHoldsChangesNotYetFlushedIntoTheTree)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    setPlainValue (processor, "outtrimKnob", 6.0f);

    const auto tree = treeOf (stateOf (processor));
    EXPECT_FLOAT_EQ ((float) tree.getChildWithProperty ("id", "outtrimKnob").getProperty ("value"), 6.0f);
}

// How the reader treats data it did not write itself; every row starts from a
// processor whose parameters all sit away from their defaults.
TEST (State, RestoreOfDamagedOrUnusualBlobs)
{
    struct Row
    {
        const char* name;
        // Gets the blob the processor has just written, so a row can damage real data or ignore it
        // and build its own.
        std::function<juce::MemoryBlock (const juce::MemoryBlock& ownBlob)> blob;
        // Gets the state saved before the restore, for rows that expect no change.
        std::function<void (GuipluginAudioProcessor&, const juce::MemoryBlock& before)> check;
    };

    // Saves again and compares bytes, so a change to a value, a property or the root type would be
    // noticed.
    const auto unchanged = [] (GuipluginAudioProcessor& p, const juce::MemoryBlock& before)
    {
        EXPECT_EQ (stateOf (p), before);
    };

    const Row rows[] = {
        { "zero bytes", [] (auto&) { return juce::MemoryBlock(); }, unchanged },
        { "leading zero", [] (auto& own)
          {
              auto copy = own;
              // The blob starts with the root's type name, so a zero here makes that name empty
              // and no valid tree can be read.
              copy[0] = 0;
              return copy;
          },
          unchanged },
        // JUCE 7.0.5 gives a parameter that the blob does not name a new child
        // without a value, which sets it to its default.
        { "root only", [] (auto&) { return BlobBuilder().text ("DUNA").count (0).count (0).block(); },
          [] (auto& p, auto&)
          {
              const auto tree = treeOf (stateOf (p));
              // The restored tree replaces the old one and is not merged into it, so properties
              // that the blob lacks are gone afterwards.
              EXPECT_FALSE (tree.hasProperty ("Current_Selected_Preset"));
              EXPECT_FALSE (tree.hasProperty ("Preset_Has_Been_Modified"));
              ASSERT_EQ (tree.getNumChildren(), 25);

              for (auto* id : parameterIdsInBlobOrder)
              {
                  auto* parameter = p.getValueTreeState().getParameter (id);
                  EXPECT_TRUE (tree.getChildWithProperty ("id", id).isValid()) << id;
                  EXPECT_EQ (plainValue (p, id), parameter->convertFrom0to1 (parameter->getDefaultValue())) << id;
              }
          } },
        { "dry mix between steps", [] (auto&)
          {
              // The step is 0.001, so the value between two steps has to be read back as 12.346.
              const double v = 12.34567;
              return BlobBuilder().text ("DUNA").count (0).count (1).param ("drymixKnob", &v).block();
          },
          [] (auto& p, auto&) { EXPECT_NEAR (plainValue (p, "drymixKnob"), 12.346f, 1.0e-4f); } },
        { "dry mix above its range", [] (auto&)
          {
              // Past the end of the range at 100, where the restored value has to stop.
              const double v = 250.0;
              return BlobBuilder().text ("DUNA").count (0).count (1).param ("drymixKnob", &v).block();
          },
          [] (auto& p, auto&) { EXPECT_EQ (plainValue (p, "drymixKnob"), 100.0f); } },
        { "child without value", [] (auto&)
          {
              return BlobBuilder().text ("DUNA").count (0).count (1).param ("LFKnob", nullptr).block();
          },
          [] (auto& p, auto&) { EXPECT_EQ (plainValue (p, "LFKnob"), 0.0f); } },
        { "another root type", [] (auto& own)
          {
              auto tree = treeOf (own);
              // Keeps all properties and children and changes only the root's name. The restore
              // takes the new name over, so later saves carry it too.
              juce::ValueTree renamed ("ABC");
              renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
              juce::MemoryOutputStream out;
              renamed.writeToStream (out);
              return out.getMemoryBlock();
          },
          [] (auto& p, auto&) { EXPECT_EQ (treeOf (stateOf (p)).getType().toString(), "ABC"); } },
        { "cut off inside a child", [] (auto&)
          {
              // A fresh processor's blob cut where "driveKnob" starts its value:
              // the children before it are whole, it has no value, the rest are missing.
              auto otherOwner = std::make_unique<GuipluginAudioProcessor>();
              auto& other = *otherOwner;
              setEveryParameter (other, 0.9f);
              auto whole = stateOf (other);
              // Ten bytes take in the terminating zero after the nine letters, so only the
              // complete ID matches.
              const juce::MemoryBlock marker ("driveKnob", 10);
              const auto* data = static_cast<const char*> (whole.getData());
              size_t at = 0;
              for (size_t i = 0; i + marker.getSize() <= whole.getSize(); ++i)
                  if (memcmp (data + i, marker.getData(), marker.getSize()) == 0)
                      at = i + marker.getSize();
              EXPECT_GT (at, 0u);
              return juce::MemoryBlock (data, at);
          },
          [] (auto& p, auto&)
          {
              // This child comes before "driveKnob" in the blob, so it is intact: -16 + 0.9 * 32 =
              // 12.8.
              EXPECT_NEAR (plainValue (p, "LFKnob"), -16.0f + 0.9f * 32.0f, 1.0e-3f); // read from the blob
              EXPECT_NEAR (plainValue (p, "driveKnob"), 0.1524f, 1.0e-6f);             // read without a value
              EXPECT_EQ (plainValue (p, "outtrimKnob"), 0.0f);                         // not reached
              EXPECT_EQ (treeOf (stateOf (p)).getNumChildren(), 25);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new processor for each row, since several rows change the state and would otherwise
        // spoil the next row's start.
        auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
        auto& processor = *processorOwner;
        setEveryParameter (processor, 0.25f);
        const auto before = stateOf (processor);
        const auto blob = row.blob (before);

        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        row.check (processor, before);
    }
}

// Data built to make a trusting reader recurse without end, reserve storage for
// billions of entries or loop for billions of steps: refused before the reader
// sees it, so the state stays as it was.
TEST (State, HostileBlobsAreIgnored)
{
    // Opens 100000 nodes inside one another: each has no properties and announces one child, which
    // is the next node. A reader that calls itself per level would run out of stack.
    const auto deepTrees = []
    {
        BlobBuilder b;
        for (int i = 0; i < 100000; ++i)
            b.text ("T").count (0).count (1);
        return b.block();
    };

    // The same depth built from values: each array holds one item, which is the next array. It
    // shows that nesting has to be limited inside properties as well as between nodes.
    const auto deepArrays = []
    {
        BlobBuilder b;
        b.text ("DUNA").count (1).text ("a");
        for (int i = 0; i < 100000; ++i)
            b.count (3).raw ({ 7 }).count (1);
        return b.block();
    };

    const std::pair<const char*, juce::MemoryBlock> rows[] = {
        { "deep tree nesting", deepTrees() },
        { "deep array nesting", deepArrays() },
        { "huge child count", BlobBuilder().text ("DUNA").count (0).count (std::numeric_limits<int>::max()).block() },
        { "huge property count", BlobBuilder().text ("DUNA").count (std::numeric_limits<int>::max()).block() },
        { "huge binary value", BlobBuilder().text ("DUNA").count (1).text ("b").count (std::numeric_limits<int>::max()).raw ({ 8 }).block() },
        { "huge array count", BlobBuilder().text ("DUNA").count (1).text ("a").count (5).raw ({ 7 }).count (std::numeric_limits<int>::max()).block() },
        // JUCE would write this name back without its terminating zero, and the
        // next restore of the state would read something else.
        { "malformed UTF-8 in a name", BlobBuilder().text ("DUNA").count (1).raw ({ 0xe0, 0 }).textValue ("x").count (0).block() },
        // JUCE's conversion of a NaN to text is undefined, and an "id" is read as text.
        { "NaN as a parameter id", BlobBuilder().text ("DUNA").count (0).count (1)
                                       .text ("PARAM").count (1).text ("id").doubleValue (std::numeric_limits<double>::quiet_NaN()).count (0)
                                       .block() },
        { "NaN as the preset name", BlobBuilder().text ("DUNA").count (1)
                                        .text ("Current_Selected_Preset").doubleValue (std::numeric_limits<double>::quiet_NaN()).count (0)
                                        .block() },
        { "empty binary value, twice", BlobBuilder().text ("DUNA").count (2)
                                           .text ("b").count (1).raw ({ 8 })
                                           .text ("b").count (1).raw ({ 8 }).count (0)
                                           .block() },
        { "count that overflows when negated", BlobBuilder().text ("DUNA").raw ({ 0x84, 0, 0, 0, 0x80 }).count (0).block() },
        { "larger than any state", [] {
              auto pOwner = std::make_unique<GuipluginAudioProcessor>();
              auto& p = *pOwner;
              auto b = stateOf (p);
              // A real blob padded with zeros to one byte above the limit, so its beginning is
              // still well formed.
              b.setSize (StateBlobValidator::maximumSize + 1, true);
              return b;
          }() },
    };

    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();

    // Shared by all rows, because a refused blob must leave nothing behind. If one did get
    // through, the rows after it would fail as well.
    auto& processor = *processorOwner;
    setEveryParameter (processor, 0.75f);
    const auto before = stateOf (processor);

    for (const auto& [name, blob] : rows)
    {
        SCOPED_TRACE (name);
        // Asks the validator directly and then goes through the processor, which shows both that
        // the blob is refused and that the restore leaves the state alone.
        EXPECT_FALSE (StateBlobValidator::isAcceptable (blob.getData(), blob.getSize()));
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (stateOf (processor), before);
    }
}

// A value that is not finite does not get the whole blob refused, unlike a NaN in place of an ID.
// It is replaced by the parameter's default, whether it arrives as a double or as the text "nan".
TEST (State, ValueThatIsNotAFiniteNumberSetsTheDefault)
{
    auto processorOwner = std::make_unique<GuipluginAudioProcessor>();
    auto& processor = *processorOwner;
    setEveryParameter (processor, 0.75f);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto blob = BlobBuilder().text ("DUNA").count (0).count (3)
                          .param ("drymixKnob", &nan)
                          .param ("LFKnob", &inf)
                          .text ("PARAM").count (2).text ("id").textValue ("HFKnob").text ("value").textValue ("nan").count (0)
                          .block();

    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    // The default here is 100, so this tells falling back to the default apart from falling back
    // to zero.
    EXPECT_EQ (plainValue (processor, "drymixKnob"), 100.0f);
    EXPECT_EQ (plainValue (processor, "LFKnob"), 0.0f);
    EXPECT_EQ (plainValue (processor, "HFKnob"), 0.0f);

    // Also covers the parameters that the blob does not mention.
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue()));
}

// The counterpart to the refused blobs: a check that is too strict would throw away good sessions.
TEST (State, WellFormedBlobsPassTheCheck)
{
    // Everything a ValueTree can hold, nested a little, as JUCE writes it.
    juce::ValueTree tree ("DUNA");
    tree.setProperty ("int", 3, nullptr);
    // The cast applies before the shift, so this is a 64-bit value too large for an int and is
    // stored as the wider type.
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("text", "t\xc3\xa9xt", nullptr);
    // Two-byte and three-byte characters in a name, so valid UTF-8 has to pass where the malformed
    // sequence above is refused.
    tree.setProperty (juce::Identifier (juce::String::fromUTF8 ("n\xc3\xa4me\xe2\x82\xac")), 1, nullptr);
    tree.setProperty ("empty", juce::var(), nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    // An array within an array, so moderate nesting of values has to be accepted.
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    juce::ValueTree child ("PARAM");
    child.appendChild (juce::ValueTree ("Grandchild"), nullptr);
    tree.appendChild (child, nullptr);

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    EXPECT_TRUE (StateBlobValidator::isAcceptable (out.getData(), out.getDataSize()));

    // Every prefix too: a cut-short blob is read as far as it goes (a binary
    // value cut short would read back empty, so this one has none).
    tree.removeProperty ("binary", nullptr);
    juce::MemoryOutputStream withoutBinary;
    tree.writeToStream (withoutBinary);

    // The cuts fall inside names, counts and values alike. The count starts at 1, so nothing is
    // said here about an empty blob.
    for (size_t n = 1; n < withoutBinary.getDataSize(); ++n)
        EXPECT_TRUE (StateBlobValidator::isAcceptable (withoutBinary.getData(), n)) << n;
}

// A host may fetch or restore the state on its own thread while the message
// thread moves parameters and flushes them into the tree.
TEST (State, StateCallsFromAHostThreadSeeWholeTrees)
{
    duna::host::StandInHost host (48000.0, 2);
    auto& processor = host.getProcessorAs<GuipluginAudioProcessor>();
    // Fetched before the thread starts and only read from then on, so it needs no lock.
    const auto original = host.getStateChunk();

    std::atomic<bool> stop { false };
    // The thread only counts bad blobs, and the test judges the total after the join.
    std::atomic<int> badBlobs { 0 };

    std::thread hostThread ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            const auto chunk = host.getStateChunk();
            // A save that caught the tree halfway through a restore or a flush could show a number
            // of children other than 25.
            if (treeOf (chunk).getNumChildren() != 25)
                ++badBlobs;
            // Swaps the state while the other thread may be flushing into it, which is the overlap
            // this test is after.
            host.setStateChunk (original.getData(), (int) original.getSize());
        }
        stop = true;
    });

    // Keeps moving the parameter until the thread has done its 300 rounds. The value runs from -12
    // to 11 and so stays within the range of -12 to 12.
    for (int i = 0; ! stop; ++i)
    {
        setPlainValue (processor, "outtrimKnob", (float) (i % 24) - 12.0f);
        // Called for its side effect: it flushes changed parameter values into the tree before it
        // copies it. The copy is dropped.
        processor.getValueTreeState().copyState();
    }

    // Has to come before the host is destroyed, since the thread uses it, and before the final
    // count is read.
    hostThread.join();
    EXPECT_EQ (badBlobs.load(), 0);
}
