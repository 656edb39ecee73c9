/*
 * Parses an embedded model file on first request and hands out the stored model from then on.
 */
#include "models/ModelFileCache.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace duna
{

const DriveModel& loadedEmbeddedModel (const char* data, std::size_t size)
{
    static std::mutex mutex;
    static std::map<std::pair<const char*, std::size_t>, std::unique_ptr<const DriveModel>> loaded;

    const std::lock_guard<std::mutex> lock (mutex);
    auto& slot = loaded[{ data, size }];

    // Null for a new key or after a load that threw, since only a finished model is moved in.
    if (slot == nullptr)
    {
        // A slot is too large for the stack.
        auto model = std::make_unique<DriveModel>();
        model->loadFromJson (juce::MemoryBlock (data, size));
        slot = std::move (model);
    }

    return *slot;
}

} // namespace duna
