// Benchmarks run with JUCE's message manager alive, as the processor and the
// editor expect, and with HOME pointing at a scratch folder so that building a
// processor never writes presets into the real Documents folder.

#include <juce_events/juce_events.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    std::string home = (std::filesystem::temp_directory_path() / "duna-bench-home-XXXXXX").string();
    if (mkdtemp (home.data()) == nullptr)
        return 1;
    setenv ("HOME", home.c_str(), 1);
    unsetenv ("XDG_DOCUMENTS_DIR");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::benchmark::Initialize (&argc, argv);
        if (::benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            ::benchmark::RunSpecifiedBenchmarks();
        ::benchmark::Shutdown();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
