// The editor's knobs and switches: their looks and settings, and the way they
// and the parameters follow each other.

#include "support/EditorTestSupport.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace duna;

using namespace duna::test;

namespace
{
// Each test builds its editor as a local, so the editor is gone before the fixture's processor is
// destroyed. The helpers cover both directions of the binding: setPlain changes a parameter so
// that a test can look at the control, and plainValue reads the parameter after a test has worked
// the control.
struct EditorControls : ::testing::Test
{
    juce::AudioProcessorValueTreeState& parameters() { return processor.getValueTreeState(); }

    // The id must name an existing parameter, because the result is a reference and has no way to
    // report a miss.
    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = parameters().getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    // Reads the value in the parameter's own units, such as dB, and not the 0 to 1 value that
    // hosts exchange.
    float plainValue (const juce::String& id) { return parameters().getRawParameterValue (id)->load(); }

    // Takes the route of host automation: the plain value is mapped to 0 to 1 and set with
    // notification, so listeners such as an open editor's attachments hear of it. It touches no
    // control itself, which lets a test call it from another thread.
    void setPlain (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Looks through the editor's direct children only and returns the first one that matches in
    // both name and type; a child with the right name but another type is passed over.
    template <typename ComponentType = juce::Component>
    ComponentType& child (GuipluginAudioProcessorEditor& editor, const juce::String& name)
    {
        for (auto* c : editor.getChildren())
            if (c->getName() == name)
                if (auto* typed = dynamic_cast<ComponentType*> (c))
                    return *typed;

        // A reference cannot stand for "not found", so the miss is recorded with its name first
        // and the throw then ends this test alone.
        ADD_FAILURE() << "no child " << name;
        throw std::runtime_error ("missing child");
    }

    // Runs the message loop for 30 ms. Changes made on another thread reach the controls through
    // that loop, so a test that reads a control without settling first could still see the old
    // value.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    // Declared ahead of the processor so that it is constructed first and destroyed last: the
    // processor spends its whole life inside the scoped folder.
    ScopedSettingsFolder settings;
    GuipluginAudioProcessor processor;
};

// Tests the look and feel by dynamic type, so a class derived from Look passes as well. Each
// instance of the template is a plain function that the table below can store.
template <typename Look>
bool uses (const juce::Slider& slider) { return dynamic_cast<Look*> (&slider.getLookAndFeel()) != nullptr; }

// What one knob should look like and do. The tests walk a table of these, so a new knob needs just
// one more row.
struct KnobCase
{
    // Serves both as the component name passed to child() and as the parameter id, so the two have
    // to stay identical.
    const char* id;
    std::function<bool (const juce::Slider&)> hasLook;
    // Whether a value bubble is visible while the knob is dragged.
    bool popup;
    // Compared literally, including the leading space; an empty string means the value is shown
    // without a unit.
    const char* suffix;
};

// The popup flag cannot be worked out from the look: LFFreqKnob and HFFreqKnob share
// CustomLookAndFeelD, yet only the first shows a bubble.
const KnobCase knobCases[] = {
    { "driveKnob", uses<CustomLookAndFeelA>, false, "" },
    { "driveTypeKnob", uses<CustomLookAndFeelE>, false, "" },
    { "LFKnob", uses<CustomLookAndFeelB>, true, " dB" },
    { "HFKnob", uses<CustomLookAndFeelB>, true, " dB" },
    { "LMKnob", uses<CustomLookAndFeelC>, true, " dB" },
    { "HMKnob", uses<CustomLookAndFeelC>, true, " dB" },
    { "LMQKnob", uses<CustomLookAndFeelC>, true, "" },
    { "HMQKnob", uses<CustomLookAndFeelC>, true, "" },
    { "LFFreqKnob", uses<CustomLookAndFeelD>, true, "" },
    { "HFFreqKnob", uses<CustomLookAndFeelD>, false, "" },
    { "LMFreqKnob", uses<CustomLookAndFeelF>, false, "" },
    { "HMFreqKnob", uses<CustomLookAndFeelF>, false, "" },
    { "intrimKnob", uses<CustomLookAndFeelBI>, true, " dB" },
    { "outtrimKnob", uses<CustomLookAndFeelBI>, true, " dB" },
    { "drymixKnob", uses<CustomLookAndFeelKn>, true, " %" },
    { "lpKnob", uses<CustomLookAndFeelC>, true, " Hz" },
    { "hpKnob", uses<CustomLookAndFeelC>, true, " Hz" },
};

// As with the knobs, each entry is a child's name and a parameter id at once.
const char* const switchIds[] = { "HFButton", "LFButton", "LMButton", "HMButton", "DriveButton",
                                  "LPHPButton", "powerButton", "ultraButton" };

// Counts bubbles that are direct children of the editor and visible. A bubble that still exists
// but is hidden does not count, so the result drops to 0 on release either way.
int countPopups (juce::Component& editor)
{
    int popups = 0;
    for (auto* c : editor.getChildren())
        if (dynamic_cast<juce::BubbleComponent*> (c) != nullptr && c->isVisible())
            ++popups;
    return popups;
}

// Adds up gestures over all parameters without regard to the index, so a test has to compare
// against counts taken just before the action it checks.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
    int begun = 0, ended = 0;
};
} // namespace

TEST_F (EditorControls, KnobsAreBoundToTheirParameters)
{
    GuipluginAudioProcessorEditor editor (processor);

    for (const auto& c : knobCases)
    {
        SCOPED_TRACE (c.id);
        auto& knob = child<juce::Slider> (editor, c.id);
        auto& p = parameter (c.id);
        // The range is in plain units, the same as the slider's. The slider works in double and
        // the parameter in float, hence the casts before each comparison.
        const auto range = p.getNormalisableRange();

        EXPECT_TRUE (c.hasLook (knob));
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (knob.getTextValueSuffix(), c.suffix);
        EXPECT_FLOAT_EQ ((float) knob.getMinimum(), range.start);
        EXPECT_FLOAT_EQ ((float) knob.getMaximum(), range.end);
        EXPECT_FLOAT_EQ ((float) knob.getValue(), plainValue (c.id));
        // Ties the displayed text to the parameter's own formatting: the slider may add its suffix
        // and nothing else.
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), p.getCurrentValueAsText() + c.suffix);

        // Double-click returns every knob to its parameter's default.
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
        // The default is kept as a 0 to 1 value while the slider returns to a plain one, so it is
        // converted before comparing.
        EXPECT_FLOAT_EQ ((float) knob.getDoubleClickReturnValue(), p.convertFrom0to1 (p.getDefaultValue()));
    }
}

TEST_F (EditorControls, DraggingAKnobSetsItsParameterInOneGestureWithOrWithoutAPopup)
{
    GuipluginAudioProcessorEditor editor (processor);
    GestureCounter gestures;
    // The processor belongs to the fixture and outlives this local listener, so the listener has
    // to be removed again before the test body ends.
    processor.addListener (&gestures);

    for (const auto& c : knobCases)
    {
        SCOPED_TRACE (c.id);

        // Start at the minimum so that dragging upwards must raise the value.
        setPlain (c.id, parameter (c.id).getNormalisableRange().start);
        const auto before = plainValue (c.id);
        // The counters run on from knob to knob, so every check below is relative to these two
        // values.
        const auto begun = gestures.begun, ended = gestures.ended;

        auto& knob = child<juce::Slider> (editor, c.id);
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        // Screen y grows downwards, so subtracting 120 from it drags the mouse up, which raises a
        // vertical-drag rotary.
        const auto target = centre - juce::Point<float> (0.0f, 120.0f);

        press (knob, centre);
        moveWhileDown (knob, centre, target);
        // Has to be checked while the mouse is still down, since the bubble is expected to be gone
        // after the release.
        EXPECT_EQ (countPopups (editor), c.popup ? 1 : 0);
        // Press and move together count as one begin with no end yet. A host that records
        // automation relies on this pairing to know when the user holds a control.
        EXPECT_EQ (gestures.begun, begun + 1);
        EXPECT_EQ (gestures.ended, ended);

        release (knob, target, centre);
        EXPECT_EQ (countPopups (editor), 0);
        EXPECT_EQ (gestures.ended, ended + 1);

        EXPECT_GT (plainValue (c.id), before);
        // After the drag, knob and parameter have to agree, so the value may not be rounded
        // differently on the way from one to the other.
        EXPECT_FLOAT_EQ ((float) knob.getValue(), plainValue (c.id));
    }

    processor.removeListener (&gestures);
}

TEST_F (EditorControls, ClickingASwitchFlipsItsParameterAndRestartsTheFade)
{
    GuipluginAudioProcessorEditor editor (processor);

    const auto switchImage = imageFromResource (BinaryData::SwitchOnOff_png, BinaryData::SwitchOnOff_pngSize);
    const auto powerImage = imageFromResource (BinaryData::PowerOnOff_png, BinaryData::PowerOnOff_pngSize);
    const auto ultraImage = imageFromResource (BinaryData::ultrX_png, BinaryData::ultrX_pngSize);

    for (const auto* id : switchIds)
    {
        SCOPED_TRACE (id);
        const juce::String name (id);
        // Power and ultra have their own pictures; the other six switches share one.
        const auto& strip = name == "powerButton" ? powerImage : name == "ultraButton" ? ultraImage : switchImage;
        auto& toggle = child<Korvotogglebutton> (editor, id);
        // A default-constructed cursor is the normal arrow, unlike the pointing hand of the preset
        // buttons.
        EXPECT_EQ (toggle.getMouseCursor(), juce::MouseCursor());

        // Two rounds bring the switch back to where it began, so both directions are covered
        // whatever its default is.
        for (int round = 0; round < 2; ++round)
        {
            const auto wasOn = plainValue (id) >= 0.5f;
            // Comes before the click, so that a countdown equal to transitionBlocks afterwards is
            // the click's doing and not left over from an earlier start.
            fadeAwayFromItsStart (processor);

            click (toggle);

            EXPECT_EQ (plainValue (id) >= 0.5f, ! wasOn);
            EXPECT_EQ (toggle.getToggleState(), ! wasOn);
            EXPECT_EQ (processor.getTransitionCountdown(), DriveStage::transitionBlocks);
            // Frame 0 shows off and frame 1 shows on. A switch that was on is now off, so wasOn
            // picks frame 0.
            EXPECT_TRUE (samePixels (render (toggle), frameOf (strip, wasOn ? 0 : 1, 2)));
        }
    }
}

TEST_F (EditorControls, PresetButtonsPointAndAreDrawnFromTheirImages)
{
    GuipluginAudioProcessorEditor editor (processor);

    for (const auto* name : { "Save Button", "Delete Button", "Previous Preset Button", "Next Preset Button" })
    {
        SCOPED_TRACE (name);
        auto& button = child<KorvoCircuitSimpleButton> (editor, name);
        EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
        EXPECT_TRUE (button.buttonImage.isValid());
        // The 60 by 120 picture holds two frames of 60 by 60, one above the other.
        EXPECT_EQ (button.buttonImage.getWidth(), 60);
        EXPECT_EQ (button.buttonImage.getHeight(), 120);
        // These buttons act once per click and hold no on or off state.
        EXPECT_FALSE (button.getClickingTogglesState());
    }
}

TEST_F (EditorControls, ParameterChangesFromAnotherThreadMoveTheControls)
{
    GuipluginAudioProcessorEditor editor (processor);
    fadeAwayFromItsStart (processor);

    // Stands in for a host that automates from a thread of its own. Joining it before settling
    // makes sure that all three writes are done when the message loop starts to deliver them.
    std::thread automation ([this]
    {
        setPlain ("LFKnob", 8.0f);
        setPlain ("HMFreqKnob", 4.0f);
        setPlain ("HFButton", 0.0f);
    });
    automation.join();
    settle();

    EXPECT_FLOAT_EQ ((float) child<juce::Slider> (editor, "LFKnob").getValue(), 8.0f);
    EXPECT_FLOAT_EQ ((float) child<juce::Slider> (editor, "HMFreqKnob").getValue(), 4.0f);
    EXPECT_FALSE (child<Korvotogglebutton> (editor, "HFButton").getToggleState());
    // The write to HFButton is the one expected to restart the fade, which needs that switch to be
    // on beforehand.
    EXPECT_EQ (processor.getTransitionCountdown(), DriveStage::transitionBlocks);

    // Automation that writes the value a switch already has runs no handler.
    const auto atRest = fadeAwayFromItsStart (processor);
    // HFButton was set to 0 by the first thread, and DriveButton is expected to be at 1 already,
    // so neither write is a change.
    std::thread unchanged ([this] { setPlain ("HFButton", 0.0f); setPlain ("DriveButton", 1.0f); });
    unchanged.join();
    settle();
    EXPECT_EQ (processor.getTransitionCountdown(), atRest);

    // A restored state that turns a switch on restarts the fade too.
    auto state = parameters().copyState();
    // Iterating yields ValueTree handles that share their data with the tree, so setting a
    // property on the by-value param does change state. The null argument means that no undo
    // manager takes part.
    for (auto param : state)
        if (param.getProperty ("id").toString() == "LPHPButton")
            param.setProperty ("value", 1.0f, nullptr);
    // The other parameters keep their values, because the edited tree began as a copy of the
    // current one.
    parameters().replaceState (state);
    settle();
    EXPECT_TRUE (child<Korvotogglebutton> (editor, "LPHPButton").getToggleState());
    EXPECT_EQ (processor.getTransitionCountdown(), DriveStage::transitionBlocks);
}

TEST_F (EditorControls, OpeningTheEditorLeavesTheFadeAlone)
{
    // A value of -1 is a marker for leaving the parameters at their defaults; 0 and 1 are written
    // to every switch.
    const struct { const char* name; float value; } settingsCases[] = {
        { "defaults", -1.0f },
        { "all switches on", 1.0f },
        { "all switches off", 0.0f },
    };

    for (const auto& c : settingsCases)
    {
        SCOPED_TRACE (c.name);

        if (c.value >= 0.0f)
            for (const auto* id : switchIds)
                setPlain (id, c.value);

        // Taken after the switches are set and just before opening, so a later difference can only
        // come from the editor's opening, running or closing.
        const auto atRest = fadeAwayFromItsStart (processor);

        {
            GuipluginAudioProcessorEditor editor (processor);
            // Updates that the constructor merely posted get their turn here; without this they
            // would escape the check below.
            settle();

            EXPECT_EQ (processor.getTransitionCountdown(), atRest);

            for (const auto* id : switchIds)
                EXPECT_EQ (child<Korvotogglebutton> (editor, id).getToggleState(), plainValue (id) >= 0.5f) << id;
        }

        // The editor went out of scope above, so this covers closing it as well.
        EXPECT_EQ (processor.getTransitionCountdown(), atRest);
    }
}

TEST_F (EditorControls, NothingOfAClosedEditorStaysAttached)
{
    for (int i = 0; i < 3; ++i)
    {
        // The processor hands out its active editor if it has one. The unique_ptr deletes the
        // editor at the end of each round, so the next round gets a new one.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<GuipluginAudioProcessorEditor*> (editor.get()), nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
    }

    EXPECT_EQ (processor.getActiveEditor(), nullptr);

    // Parameter changes and tree replacements after closing reach no control.
    const auto atRest = fadeAwayFromItsStart (processor);
    // With an editor open, switch changes like these restart the fade. The unchanged countdown
    // below therefore shows that no handler of a closed editor is still listening.
    for (const auto* id : switchIds)
        setPlain (id, 0.0f);
    setPlain ("driveKnob", 0.9f);
    parameters().replaceState (parameters().copyState().createCopy());
    settle();
    EXPECT_EQ (processor.getTransitionCountdown(), atRest);
}

TEST_F (EditorControls, PresetButtonsStepThroughAndDeletePresets)
{
    const auto folder = GuipluginAudioProcessor::getPresetFolder();
    const auto defaultPreset = folder.getChildFile ("Default.zpf");
    ASSERT_TRUE (defaultPreset.existsAsFile());

    // The copies are made before the editor is constructed, so that its preset list can include
    // them from the start.
    for (const auto* name : { "Alpha.zpf", "Beta.zpf" })
        ASSERT_TRUE (defaultPreset.copyFileTo (folder.getChildFile (name)));

    GuipluginAudioProcessorEditor editor (processor);
    // The preset box is found by its type, not by its name as the other controls are.
    PresetBox* box = nullptr;
    for (auto* c : editor.getChildren())
        if (auto* b = dynamic_cast<PresetBox*> (c))
            box = b;
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "Default");

    // The walk goes from Default to Alpha to Beta and back to Alpha. Each click is followed by
    // settle() before the box is read, to let any deferred update finish.
    click (child<KorvoCircuitSimpleButton> (editor, "Next Preset Button"));
    settle();
    EXPECT_EQ (box->getText(), "Alpha");

    click (child<KorvoCircuitSimpleButton> (editor, "Next Preset Button"));
    settle();
    EXPECT_EQ (box->getText(), "Beta");

    click (child<KorvoCircuitSimpleButton> (editor, "Previous Preset Button"));
    settle();
    EXPECT_EQ (box->getText(), "Alpha");

    // Alpha is the selected preset at this point, so its file has to go while Beta's stays.
    click (child<KorvoCircuitSimpleButton> (editor, "Delete Button"));
    settle();
    EXPECT_FALSE (folder.getChildFile ("Alpha.zpf").exists());
    EXPECT_TRUE (folder.getChildFile ("Beta.zpf").existsAsFile());

    // Alpha is already gone; deleteFile() on a file that does not exist does nothing, so one loop
    // clears up both.
    for (const auto* name : { "Alpha.zpf", "Beta.zpf" })
        folder.getChildFile (name).deleteFile();
}
