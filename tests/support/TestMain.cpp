// The test runner's entry point. Every test process gets a HOME of its own, so
// nothing a test does (preset folders, settings files) reaches the real user's
// Documents folder, and JUCE's message manager exists for the whole run.

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#if DUNA_HAVE_X11
 #include <X11/Xlib.h>
#endif

namespace
{
#if DUNA_HAVE_X11
// JUCE installs its X error handlers only inside a JUCEApplication; without one
// the first harmless X error (a BadAtom, say) would end the whole test process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
int ignoreXIOError (Display*) { return 0; }
#endif

std::string makeTemporaryHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "duna-test-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();
    return pattern;
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = makeTemporaryHome();
    setenv ("HOME", home.c_str(), 1);
    unsetenv ("XDG_DOCUMENTS_DIR");
    unsetenv ("XDG_CONFIG_HOME");
    setenv ("DUNA_TEST_HOME", home.c_str(), 1);

#if DUNA_HAVE_X11
    XSetErrorHandler (ignoreXError);
    XSetIOErrorHandler (ignoreXIOError);
#endif

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
