/*
 * Gives editor tests private settings files, image comparisons and synthetic mouse gestures. The
 * settings helpers work by replacing the editor's options provider, first for the whole suite and
 * then for the life of a ScopedSettingsFolder. The gestures call the component's mouse handlers
 * directly, so no window is needed.
 */
#include "support/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace duna::test
{
namespace
{
juce::PropertiesFile::Options optionsIn (const juce::File& folder)
{
    auto options = GuipluginAudioProcessorEditor::getDefaultSettingsOptions();
    // JUCE resolves this name as a child path, and an absolute path replaces the base folder. The
    // other options stay the editor's own.
    options.folderName = folder.getFullPathName();
    return options;
}

// No test of the suite, whoever's, may reach the real settings file: by default
// every editor keeps its settings under the test process's own HOME.
juce::PropertiesFile::Options suiteSettingsOptions()
{
    return optionsIn (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile ("duna-test-settings"));
}

// Its initialiser installs the provider before main, ahead of any test body. The home folder is
// looked up only when the provider is called.
[[maybe_unused]] const bool suiteSettingsInstalled = []
{
    GuipluginAudioProcessorEditor::settingsOptionsProvider() = suiteSettingsOptions;
    return true;
}();
} // namespace

ScopedSettingsFolder::ScopedSettingsFolder()
    : folder (juce::File::createTempFile ("duna-editor-settings"))
{
    // createTempFile only picks an unused name; it creates nothing.
    folder.createDirectory();
    GuipluginAudioProcessorEditor::settingsOptionsProvider() = [f = folder] { return optionsIn (f); };
}

ScopedSettingsFolder::~ScopedSettingsFolder()
{
    // This returns to the suite's default, not to the provider in force before, so these scopes
    // must not be nested.
    GuipluginAudioProcessorEditor::settingsOptionsProvider() = suiteSettingsOptions;
    folder.deleteRecursively();
}

juce::File ScopedSettingsFolder::getFile() const
{
    return optionsIn (folder).getDefaultFile();
}

void ScopedSettingsFolder::writeRatio (const juce::String& text) const
{
    juce::PropertiesFile file (optionsIn (folder));
    file.setValue ("sizeRatio", text);
    // Saving here puts the value on disk at once and exposes a failure. ASSERT_TRUE returns
    // without a value, so the method must stay void.
    ASSERT_TRUE (file.save());
}

juce::String ScopedSettingsFolder::readRatio() const
{
    juce::PropertiesFile file (optionsIn (folder));
    return file.getValue ("sizeRatio");
}

juce::Image render (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Image frameOf (const juce::Image& strip, int index, int frameCount)
{
    // Integer division drops leftover rows: a strip 100 high with 3 frames gives frames of 33, and
    // row 99 is unused. frameCount must not be 0.
    const auto h = strip.getHeight() / frameCount;
    return strip.getClippedImage ({ 0, index * h, strip.getWidth(), h }).createCopy();
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    // Colours are compared, not raw memory, so images of different pixel formats can still match.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getPixelARGB().getNativeARGB() != b.getPixelAt (x, y).getPixelARGB().getNativeARGB())
                return false;

    return true;
}

bool isClear (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

namespace
{
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                             juce::ModifierKeys mods, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, dragged);
}
} // namespace

void press (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (mouseEvent (c, at, at, juce::ModifierKeys::leftButtonModifier, false));
}

void release (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt)
{
    c.mouseUp (mouseEvent (c, at, downAt, juce::ModifierKeys(), at != downAt));
}

void moveWhileDown (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    const auto halfway = (from + to) / 2.0f;
    // Both moves keep the original down point: from y 10 to y 50, the component sees offsets of 20
    // and then 40.
    c.mouseDrag (mouseEvent (c, halfway, from, juce::ModifierKeys::leftButtonModifier, true));
    c.mouseDrag (mouseEvent (c, to, from, juce::ModifierKeys::leftButtonModifier, true));
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    press (c, from);
    moveWhileDown (c, from, to);
    release (c, to, from);
}

void click (juce::Button& button)
{
    // A real click ends in the same call; mouse events alone would need the
    // pointer to be over a window on a screen.
    button.triggerClick();
    // triggerClick only posts a message, so the loop runs for 20 ms to deliver it. Call this on
    // the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

} // namespace duna::test
