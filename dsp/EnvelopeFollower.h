#pragma once

// Placeholder until the envelope follower lands.
class EnvelopeFollower
{
public:
    explicit EnvelopeFollower (float) {}
};
