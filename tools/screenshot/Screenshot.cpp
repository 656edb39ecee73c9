// Writes pictures of the editor with a sine running through the processor, so
// that the meters show a level: duna-editor.png at the default size ratio
// (0.35), the picture the README shows as docs/duna-editor.png, and
// duna-editor-full-size.png at the design size (1.0).
//
//     duna-screenshot [output folder]     (default: the current folder)
//
// The window's settings go to a temporary folder, never the user's own file.

#include "editor/PluginEditor.h"
#include "host/StandInHost.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iostream>

namespace duna
{
namespace
{
void runSine (host::StandInHost& host, float amplitude, double seconds)
{
    const int blockSize = 512;
    juce::AudioBuffer<float> buffer (host.getNumChannels(), blockSize);
    const auto rate = host.getSampleRate();
    double phase = 0.0;
    const auto increment = juce::MathConstants<double>::twoPi * 220.0 / rate;

    for (int done = 0; done < (int) (seconds * rate); done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sample = amplitude * (float) std::sin (phase);
            phase += increment;

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, i, channel == 0 ? sample : 0.6f * sample);
        }

        host.process (buffer);
    }
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}
} // namespace

} // namespace duna

using namespace duna;

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto outputFolder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                       : juce::File::getCurrentWorkingDirectory();
    outputFolder.createDirectory();

    const auto settingsFolder = juce::File::createTempFile ("duna-screenshot-settings");
    settingsFolder.createDirectory();
    GuipluginAudioProcessorEditor::settingsOptionsProvider() = [settingsFolder]
    {
        auto options = GuipluginAudioProcessorEditor::getDefaultSettingsOptions();
        options.folderName = settingsFolder.getFullPathName();
        return options;
    };

    int result = 0;
    {
        duna::host::StandInHost host (48000.0, 2);
        auto& processor = host.getProcessorAs<GuipluginAudioProcessor>();

        runSine (host, 0.7f, 1.0);

        if (processor.leftPeakLevel.load() == 0.0f && processor.rightPeakLevel.load() == 0.0f)
        {
            // A processor that does not meter yet: show typical levels instead.
            std::cerr << "duna-screenshot: the processor wrote no meter levels; showing fixed ones\n";
            processor.leftPeakLevel = 0.42f;
            processor.leftRmsLevel = 0.30f;
            processor.rightPeakLevel = 0.25f;
            processor.rightRmsLevel = 0.18f;
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

        const struct
        {
            double ratio;
            const char* fileName;
        } pictures[] { { 0.35, "duna-editor.png" }, { 1.0, "duna-editor-full-size.png" } };

        for (const auto& [ratio, fileName] : pictures)
        {
            editor->setSize ((int) (GuipluginAudioProcessorEditor::designWidth * ratio),
                             (int) (GuipluginAudioProcessorEditor::designHeight * ratio));

            // Lets the meters' timers decide their clip lights.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto file = outputFolder.getChildFile (fileName);

            if (writePng (image, file))
            {
                std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
            }
            else
            {
                std::cerr << "duna-screenshot: cannot write " << file.getFullPathName() << "\n";
                result = 1;
            }
        }

        editor.reset();
    }

    settingsFolder.deleteRecursively();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
