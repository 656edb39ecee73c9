#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include "models/DriveModel.h"

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

// Model files built in memory, in the layout of a PyTorch state dictionary,
// and a plain double-precision LSTM that reads the tensors in the file's own
// gate order (input, forget, cell, output): an independent account of what a
// loaded slot must compute.
namespace duna::model_fixtures
{
    struct Tensors
    {
        int inputSize = 1;
        std::vector<std::vector<float>> weightIh;    // 160 rows of inputSize
        std::vector<std::vector<float>> weightHh;    // 160 rows of 40
        std::vector<float> biasIh, biasHh;           // 160 each
        std::vector<std::vector<float>> linWeight;   // 1 row of 40
        std::vector<float> linBias;                  // 1
    };

    inline Tensors randomTensors (int inputSize, unsigned seed, float weightScale = 0.35f, float biasScale = 0.5f)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> weight (-weightScale, weightScale);
        std::uniform_real_distribution<float> bias (-biasScale, biasScale);

        Tensors t;
        t.inputSize = inputSize;
        t.weightIh.assign (160, std::vector<float> ((size_t) inputSize));
        t.weightHh.assign (160, std::vector<float> (40));
        t.biasIh.resize (160);
        t.biasHh.resize (160);
        t.linWeight.assign (1, std::vector<float> (40));
        t.linBias.resize (1);

        for (auto& row : t.weightIh) for (auto& w : row) w = 2.0f * weight (rng);
        for (auto& row : t.weightHh) for (auto& w : row) w = weight (rng);
        for (auto& b : t.biasIh) b = bias (rng);
        for (auto& b : t.biasHh) b = bias (rng);
        for (auto& w : t.linWeight[0]) w = weight (rng);
        t.linBias[0] = bias (rng);
        return t;
    }

    inline nlohmann::json toJson (const Tensors& t)
    {
        return {
            { "model_data", { { "model", "SimpleRNN" }, { "input_size", t.inputSize }, { "skip", 1 },
                              { "output_size", 1 }, { "unit_type", "LSTM" }, { "num_layers", 1 },
                              { "hidden_size", 40 }, { "bias_fl", true } } },
            { "state_dict", { { "rec.weight_ih_l0", t.weightIh }, { "rec.weight_hh_l0", t.weightHh },
                              { "rec.bias_ih_l0", t.biasIh }, { "rec.bias_hh_l0", t.biasHh },
                              { "lin.weight", t.linWeight }, { "lin.bias", t.linBias } } }
        };
    }

    inline juce::MemoryBlock toBlock (const std::string& text)
    {
        return juce::MemoryBlock (text.data(), text.size());
    }

    inline juce::MemoryBlock toBlock (const nlohmann::json& document)
    {
        return toBlock (document.dump());
    }

    inline juce::MemoryBlock readSourceFile (const std::string& relativePath)
    {
        juce::MemoryBlock block;
        juce::File (juce::String (DUNA_SOURCE_DIR)).getChildFile (relativePath).loadFileAsData (block);
        return block;
    }

    // The slot's bytes, to show that something left it exactly as it was.
    inline std::vector<unsigned char> bytesOf (const DriveModel& model)
    {
        std::vector<unsigned char> bytes (sizeof (DriveModel));
        std::memcpy (bytes.data(), &model, sizeof (DriveModel));
        return bytes;
    }

    // Networks whose state falls into a cycle of a chosen length under
    // silence: rings of units passing a token. Unit k of a ring copies unit
    // k - 1's state with every gate saturated, so a single token, set at each
    // ring's first unit by one sample of 1, goes round for good under +0
    // samples; rings of coprime lengths give a cycle as long as their product.
    // The output reads the ring units with weights that differ, so every step
    // of a cycle has an output of its own (or reads the first ring only, whose
    // output then repeats before the state does).
    struct Rings
    {
        std::vector<int> lengths;
        bool outputReadsFirstRingOnly = false;
    };

    inline Tensors ringNetwork (const Rings& rings)
    {
        // File gate blocks: input 0..39, forget 40..79, cell 80..119, output 120..159.
        constexpr size_t inputBlock = 0, forgetBlock = 40, cellBlock = 80, outputBlock = 120;

        Tensors t = randomTensors (1, 5);
        for (auto& row : t.weightIh) std::fill (row.begin(), row.end(), 0.0f);
        for (auto& row : t.weightHh) std::fill (row.begin(), row.end(), 0.0f);
        std::fill (t.biasIh.begin(), t.biasIh.end(), 0.0f);
        std::fill (t.biasHh.begin(), t.biasHh.end(), 0.0f);
        std::fill (t.linWeight[0].begin(), t.linWeight[0].end(), 0.0f);
        t.linBias[0] = 0.01f;

        // Idle units forget at once and take a candidate of 0: c and h stay 0.
        for (size_t u = 0; u < 40; ++u)
            t.biasIh[forgetBlock + u] = -30.0f;

        size_t first = 0;
        for (size_t r = 0; r < rings.lengths.size(); ++r)
        {
            const auto length = (size_t) rings.lengths[r];

            for (size_t k = 0; k < length; ++k)
            {
                const auto unit = first + k;
                const auto previous = first + (k + length - 1) % length;
                t.biasIh[inputBlock + unit] = 30.0f;
                t.biasIh[outputBlock + unit] = 30.0f;
                t.weightHh[cellBlock + unit][previous] = 30.0f;
                t.biasIh[cellBlock + unit] = -15.0f;

                if (k == 0)
                    t.weightIh[cellBlock + unit][0] = 100.0f;

                if (r == 0 || ! rings.outputReadsFirstRingOnly)
                    t.linWeight[0][unit] = 0.01f * (float) (unit + 1);
            }

            first += length;
        }

        return t;
    }

    inline int cycleLength (const Rings& rings)
    {
        return std::accumulate (rings.lengths.begin(), rings.lengths.end(), 1, [] (int a, int b) { return std::lcm (a, b); });
    }

    //==============================================================================
    class ReferenceLstm
    {
    public:
        explicit ReferenceLstm (const Tensors& tensors) : t (tensors) {}

        // inputs[0] is the sample, the rest the conditions.
        double step (const std::vector<double>& inputs)
        {
            double gates[160];
            for (size_t r = 0; r < 160; ++r)
            {
                double sum = (double) t.biasIh[r] + (double) t.biasHh[r];
                for (size_t k = 0; k < (size_t) t.inputSize; ++k)
                    sum += (double) t.weightIh[r][k] * inputs[k];
                for (size_t j = 0; j < 40; ++j)
                    sum += (double) t.weightHh[r][j] * h[j];
                gates[r] = sum;
            }

            double y = t.linBias[0];
            for (size_t u = 0; u < 40; ++u)
            {
                const double in = logistic (gates[u]);
                const double forget = logistic (gates[40 + u]);
                const double candidate = std::tanh (gates[80 + u]);
                const double out = logistic (gates[120 + u]);
                c[u] = forget * c[u] + in * candidate;
                h[u] = out * std::tanh (c[u]);
                y += (double) t.linWeight[0][u] * h[u];
            }
            return y + inputs[0];
        }

        static double logistic (double x) { return 1.0 / (1.0 + std::exp (-x)); }

    private:
        Tensors t;
        double h[40] {}, c[40] {};
    };
}
