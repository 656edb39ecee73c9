#pragma once

#include <cstddef>
#include <vector>

// Placeholder until the RMS meter lands.
class RmsMeter
{
public:
    std::size_t writeIndex = 0;
    std::vector<float> ring;
};
