#pragma once

#include "support/CountedCallObserver.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Who made a call that the counters counted while a hosted plug-in processed a
// block: the plug-in's binary (our code, its copy of JUCE and the format
// wrapper, all one shared object) or the host around it (JUCE's hosting code in
// this executable). The counters only see that a call happened; the recorder
// keeps the stack of each counted call without allocating, and the attributor
// names the frames afterwards from the binaries' symbol tables.
namespace duna::hostingtest
{

// The stacks of the calls counted on one thread, in storage taken up front.
class CallRecorder
{
public:
    static constexpr int maxFrames = 48;

    struct Call
    {
        const char* name = nullptr;     // "allocation", "pthread_mutex_lock", ...
        const void* caller = nullptr;   // where the counted function returns to, if known
        int numFrames = 0;
        std::array<void*, maxFrames> frames {};
    };

    explicit CallRecorder (int capacity);

    // Records the calls counted on this thread while it exists.
    class Scope
    {
    public:
        explicit Scope (CallRecorder& recorder) noexcept : observer (&CallRecorder::record, &recorder) {}

    private:
        testsupport::ScopedCountedCallObserver observer;
    };

    void clear() noexcept { numCalls = 0; }
    const Call* begin() const noexcept { return calls.data(); }
    const Call* end() const noexcept { return calls.data() + numRecorded(); }
    int numRecorded() const noexcept { return std::min (numCalls, (int) calls.size()); }
    // Calls counted after the storage was full: counted, but not recorded.
    int numDropped() const noexcept { return numCalls - numRecorded(); }

private:
    static void record (void* context, const char* name, const void* caller) noexcept;

    std::vector<Call> calls;
    int numCalls = 0;
};

// A shared object's function symbols, from its own symbol table (.symtab, which
// also names the hidden functions a plug-in does not export).
class SymbolTable
{
public:
    explicit SymbolTable (const juce::File& binary);

    bool isEmpty() const noexcept { return functions.empty(); }

    // The demangled name of the function holding this offset from the load
    // address, or an empty string.
    std::string functionAt (std::uintptr_t offset) const;

private:
    std::map<std::uintptr_t, std::pair<std::uintptr_t, std::string>> functions;   // start -> (end, name)
};

// Names the frames of recorded stacks and decides who made each call.
class Attributor
{
public:
    explicit Attributor (const juce::File& pluginBinary);

    enum class Maker { plugin, host };

    struct Verdict
    {
        Maker maker;
        // The maker's innermost function; for a lock taken through JUCE's
        // CriticalSection, the function that took it.
        std::string function;
        // The library functions (libc, libstdc++, the dynamic loader) between
        // the counted call and the maker, innermost first.
        std::vector<std::string> through;
        std::string stack;   // one frame a line, innermost first
    };

    Verdict attribute (const CallRecorder::Call&);

    // Without the plug-in's symbol table no function of the plug-in has a name.
    bool hasPluginSymbols() const noexcept { return ! pluginSymbols.isEmpty(); }

private:
    enum class Object { plugin, host, other };

    struct Frame
    {
        Object object;
        std::string name;
    };

    const Frame& describe (const void* address);

    std::string pluginPath;
    const void* hostBase = nullptr;
    SymbolTable pluginSymbols;
    SymbolTable hostSymbols;
    std::map<const void*, Frame> frames;
};

} // namespace duna::hostingtest
