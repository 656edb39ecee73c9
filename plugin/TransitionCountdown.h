#pragma once

#include <atomic>

namespace duna
{

// One block's step of the model-change fade. The counter is loaded once, the
// step acts on that value, and the decrement is a compare-and-exchange against
// it: when the editor restarts the fade while the block is being processed,
// the restart stays and the next block starts the fade from its beginning.
template <typename Action>
void stepTransitionCountdown (std::atomic<int>& countdown, Action&& act)
{
    auto value = countdown.load();

    if (value <= 0)
        return;

    act (value);
    countdown.compare_exchange_strong (value, value - 1);
}

} // namespace duna
