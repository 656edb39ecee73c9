/*
 * Captures the call stack of each counted call as raw addresses, and later turns those addresses
 * into names and a decision on whether the plug-in or the host made the call. The work is split
 * because naming allocates: CallRecorder::record runs inside the counted call and only fills
 * storage taken up front, while Attributor is meant for after the recording scope has ended.
 * Attributor::attribute passes each address to describe, which finds the binary with dladdr and
 * looks the offset up in one of two SymbolTables read from the ELF files. Described frames are
 * cached by address for the Attributor's lifetime.
 */
#include "CallAttribution.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace duna::hostingtest
{
namespace
{
// A name that is not a mangled C++ one, such as a plain C function's, comes back unchanged.
// __cxa_demangle returns a malloc'd buffer, so it is copied and then freed.
std::string demangle (const char* name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle (name, nullptr, nullptr, &status);

    if (status != 0 || demangled == nullptr)
        return name;

    std::string result (demangled);
    std::free (demangled);
    return result;
}

// Resolves links, so that a plug-in loaded through a symbolic link still compares equal to its
// real binary. A path that cannot be resolved is returned as given.
std::string canonicalPath (const char* path)
{
    char* resolved = realpath (path, nullptr);

    if (resolved == nullptr)
        return path;

    std::string result (resolved);
    std::free (resolved);
    return result;
}

// An address in this executable, to find its load address by.
void hostMarker() {}
} // namespace

//==============================================================================
CallRecorder::CallRecorder (int capacity) : calls ((size_t) capacity)
{
    // glibc loads its unwinder on the first backtrace, which allocates: do that
    // here rather than in the middle of a counted call.
    void* warmUp[4];
    backtrace (warmUp, 4);
}

void CallRecorder::record (void* context, const char* name, const void* caller) noexcept
{
    auto& self = *static_cast<CallRecorder*> (context);
    // Counts on past the capacity, which is what numDropped relies on: with room for 512, a block
    // of 515 calls keeps the first 512 and reports 3 dropped.
    const auto index = self.numCalls++;

    if (index >= (int) self.calls.size())
        return;

    auto& call = self.calls[(size_t) index];
    call.name = name;
    call.caller = caller;
    // Innermost frame first; a stack deeper than maxFrames loses its outermost frames.
    call.numFrames = backtrace (call.frames.data(), maxFrames);
}

//==============================================================================
SymbolTable::SymbolTable (const juce::File& binary)
{
    juce::MemoryBlock data;

    // Every early return leaves the table empty, which isEmpty and hasPluginSymbols report.
    if (! binary.loadFileAsData (data) || data.getSize() < sizeof (Elf64_Ehdr))
        return;

    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    Elf64_Ehdr header;
    std::memcpy (&header, bytes, sizeof (header));

    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_shoff + (std::uint64_t) header.e_shnum * sizeof (Elf64_Shdr) > size)
        return;

    const auto section = [&] (std::size_t index)
    {
        Elf64_Shdr result;
        // Copied out rather than cast, since nothing guarantees that the file's offsets are
        // aligned for the struct.
        std::memcpy (&result, bytes + header.e_shoff + index * sizeof (Elf64_Shdr), sizeof (result));
        return result;
    };

    for (std::size_t s = 0; s < header.e_shnum; ++s)
    {
        const auto symbols = section (s);

        if (symbols.sh_type != SHT_SYMTAB || symbols.sh_link >= header.e_shnum)
            continue;

        // A symbol table's sh_link is the index of the string table holding its names.
        const auto names = section (symbols.sh_link);

        if (symbols.sh_offset + symbols.sh_size > size || names.sh_offset + names.sh_size > size)
            continue;

        for (std::uint64_t at = 0; at + sizeof (Elf64_Sym) <= symbols.sh_size; at += sizeof (Elf64_Sym))
        {
            Elf64_Sym symbol;
            std::memcpy (&symbol, bytes + symbols.sh_offset + at, sizeof (symbol));

            if (ELF64_ST_TYPE (symbol.st_info) != STT_FUNC || symbol.st_value == 0 || symbol.st_name >= names.sh_size)
                continue;

            const auto* name = bytes + names.sh_offset + symbol.st_name;
            // The stored end is exclusive, and a symbol of size 0 still covers its first byte.
            // When several symbols share a start address, the last one read gives the name.
            functions[symbol.st_value] = { symbol.st_value + std::max<std::uint64_t> (symbol.st_size, 1), demangle (name) };
        }
    }
}

std::string SymbolTable::functionAt (std::uintptr_t offset) const
{
    // Finds the first function starting beyond the offset, then steps back one. With functions at
    // 0x1000 to 0x1020 and from 0x1100, offset 0x1010 gives the first one's name, while 0x1050
    // falls in the gap and gives an empty string.
    auto it = functions.upper_bound (offset);

    if (it == functions.begin())
        return {};

    --it;
    return offset < it->second.first ? it->second.second : std::string();
}

//==============================================================================
Attributor::Attributor (const juce::File& pluginBinary)
    : pluginPath (canonicalPath (pluginBinary.getFullPathName().toRawUTF8())),
      pluginSymbols (pluginBinary),
      hostSymbols (juce::File ("/proc/self/exe"))
{
    Dl_info info;
    if (dladdr (reinterpret_cast<const void*> (&hostMarker), &info) != 0)
        hostBase = info.dli_fbase;
}

const Attributor::Frame& Attributor::describe (const void* address)
{
    // References handed out earlier stay valid as the cache grows, because inserting into a
    // std::map does not move its elements; attribute keeps pointers to them.
    if (auto it = frames.find (address); it != frames.end())
        return it->second;

    // An address dladdr cannot place stays "other", so attribute passes over it as it does a
    // library frame.
    Frame frame { Object::other, {} };
    // A return address may lie just past the end of its function.
    const auto* inside = static_cast<const char*> (address) - 1;
    Dl_info info;

    if (dladdr (inside, &info) == 0)
    {
        frame.name = "?";
    }
    else
    {
        const auto offset = (std::uintptr_t) (inside - static_cast<const char*> (info.dli_fbase));
        std::string function;

        if (info.dli_fbase == hostBase)
        {
            frame.object = Object::host;
            function = hostSymbols.functionAt (offset);
        }
        else if (canonicalPath (info.dli_fname) == pluginPath)
        {
            frame.object = Object::plugin;
            function = pluginSymbols.functionAt (offset);
        }
        else if (info.dli_sname != nullptr)
        {
            // Libraries have no SymbolTable here, so their names come from dladdr, which sees only
            // dynamic symbols.
            function = demangle (info.dli_sname);
        }

        // Unnamed frames and library frames keep their offset, for addr2line.
        frame.name = (function.empty() ? std::string ("?") : function) + "  ["
                     + juce::File (info.dli_fname).getFileName().toStdString();

        if (function.empty() || frame.object == Object::other)
            frame.name += "+0x" + juce::String::toHexString ((juce::int64) offset).toStdString();

        frame.name += "]";
    }

    return frames.emplace (address, std::move (frame)).first->second;
}

Attributor::Verdict Attributor::attribute (const CallRecorder::Call& call)
{
    std::vector<const Frame*> stack;
    int start = -1;

    for (int i = 0; i < call.numFrames; ++i)
    {
        stack.push_back (&describe (call.frames[(size_t) i]));

        // The innermost match wins, should the caller's address appear more than once through
        // recursion.
        if (start < 0 && call.caller != nullptr && call.frames[(size_t) i] == call.caller)
            start = i;
    }

    const auto size = (int) stack.size();

    // Without the caller's address (a sanitizer's malloc hook, for malloc
    // called directly), the call begins behind the counters' own frames, which
    // are this executable's, and any of the sanitizer's own in front of them.
    if (start < 0)
    {
        // Also reached when the caller is known but not among the recorded frames. For a stack of
        // other, host, host, plugin, the first loop stops at 1 and the second at 3, so the call
        // begins at the plug-in's frame.
        start = 0;
        while (start < size && stack[(size_t) start]->object == Object::other)
            ++start;
        while (start < size && stack[(size_t) start]->object == Object::host)
            ++start;
    }

    // Library frames (libc, libstdc++) act for whoever called them.
    auto maker = start;
    while (maker < size && stack[(size_t) maker]->object == Object::other)
        ++maker;

    // If no plug-in or host frame is left, maker equals size and this default stands: the host,
    // with an empty function name.
    Verdict verdict { Maker::host, {}, {}, {} };

    for (auto i = std::max (start, 0); i < maker; ++i)
        verdict.through.push_back (stack[(size_t) i]->name);

    if (maker < size && stack[(size_t) maker]->object == Object::plugin)
    {
        verdict.maker = Maker::plugin;
        // Only the reported name moves outwards past the lock's own function; maker stays put, so
        // the marked line in the stack text is still CriticalSection::enter.
        auto function = maker;

        // Every lock of JUCE's goes through CriticalSection::enter; what
        // matters is who entered it.
        if (stack[(size_t) function]->name.rfind ("juce::CriticalSection::enter", 0) == 0 && function + 1 < size)
            ++function;

        verdict.function = stack[(size_t) function]->name;
    }
    else if (maker < size)
    {
        verdict.function = stack[(size_t) maker]->name;
    }

    std::ostringstream text;
    for (int i = std::max (start, 0); i < size; ++i)
        text << (i == maker ? "  > " : "    ") << stack[(size_t) i]->name << "\n";
    verdict.stack = text.str();
    return verdict;
}

} // namespace duna::hostingtest
