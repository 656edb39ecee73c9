// The Standalone application: JUCE's own plug-in window and audio player, with
// a message when no audio device could be opened, where JUCE's application
// would just show a silent window.

#include "plugin/AudioDeviceNotice.h"

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace duna
{
namespace
{
// Settings are fixed at construction, the window and any notice follow in initialise, and shutdown
// takes them down in reverse.
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The storage options must be in place before initialise asks for the user settings, since
        // the settings file is located from them.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // The final false leaves the settings file owned by appProperties, so the window must go
        // before appProperties does.
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);

        mainWindow->setVisible (true);

        // The window is built first because its device manager is what gets examined; an empty
        // message means there is nothing to report.
        const auto message = missingAudioDeviceMessage (mainWindow->getDeviceManager());

        if (message.isNotEmpty())
        {
            notice = createMissingAudioDeviceDialog (message, noticeLook, mainWindow.get());
            // Dismissal does not delete the dialog by itself; the callback releases it through its
            // owning pointer.
            notice->enterModalState (true, juce::ModalCallbackFunction::create ([this] (int) { notice = nullptr; }));
        }
    }

    void shutdown() override
    {
        // The notice was given the window, so it goes first; the settings are saved last, after
        // the window has finished with them.
        notice = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // Open dialogs are closed first; the quit request comes back once they are.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // With the notice open, the first call cancels it and returns; about 100 ms later a
            // second call saves again, finds nothing modal and quits.
            juce::Timer::callAfterDelay (100, []
            {
                // Looked up afresh, as the application may be gone when the timer fires.
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    // Declared before the notice so that it is destroyed after the dialog that was given it.
    NoticeLookAndFeel noticeLook;
    std::unique_ptr<juce::AlertWindow> notice;
};
} // namespace
} // namespace duna

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new duna::StandaloneApp(); }

#endif
