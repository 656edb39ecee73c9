#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace duna::testsupport
{
// The resource folder of the source tree, whose files the catalogue must match.
inline std::filesystem::path resourceSourceDir()
{
    return std::filesystem::path (DUNA_SOURCE_DIR) / "resources";
}

// The folders whose files the catalogue compiles in, with the extension taken
// from each.
struct ResourceFolder
{
    const char* folder;
    const char* extension;
};

inline const std::vector<ResourceFolder>& catalogueFolders()
{
    static const std::vector<ResourceFolder> folders { { "images", ".png" }, { "fonts", ".ttf" }, { "models", ".json" } };
    return folders;
}

inline std::vector<std::filesystem::path> catalogueSourceFiles()
{
    std::vector<std::filesystem::path> files;

    for (const auto& f : catalogueFolders())
    {
        const auto dir = resourceSourceDir() / f.folder;

        if (! std::filesystem::is_directory (dir))
            continue;

        for (const auto& entry : std::filesystem::directory_iterator (dir))
            if (entry.is_regular_file() && entry.path().extension() == f.extension)
                files.push_back (entry.path());
    }

    return files;
}

inline std::vector<char> readWholeFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// The lookup hash: 31 * hash + byte, with every byte widened as a signed 8-bit value.
inline uint32_t resourceNameHash (const std::string& name)
{
    uint32_t hash = 0;

    for (char c : name)
        hash = 31u * hash + (uint32_t) (int32_t) (int8_t) c;

    return hash;
}

// File name to identifier: spaces and dots become '_', anything else that is not
// an ASCII letter, digit or '_' is dropped, and a leading digit gets a '_' in front.
inline std::string resourceIdentifierFor (const std::string& fileName)
{
    std::string id;

    for (char c : fileName)
    {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';

        if (c == ' ' || c == '.')
            id += '_';
        else if (letter || digit || c == '_')
            id += c;
    }

    if (! id.empty() && id[0] >= '0' && id[0] <= '9')
        id.insert (id.begin(), '_');

    return id;
}

} // namespace duna::testsupport
