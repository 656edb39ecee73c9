#pragma once

namespace duna
{
// Single-precision pi, as the coefficient formulas use it.
inline constexpr float pi = 3.1415927f;

// Largest angle pi * f / fs that a filter design may use. The bilinear designs
// need tan() of this angle to stay positive and finite, which fails as f reaches
// half the sample rate; at host rates of 40 kHz and below the 18 kHz band choice
// and the 20 kHz low-pass would get there. 0.46 of the rate keeps every design
// at 44.1 kHz and above untouched: the highest one there is the 20 kHz low-pass
// at 0.4535 of 44.1 kHz.
inline constexpr float maxDesignAngle = 0.46f * pi;
} // namespace duna
