#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include "models/DriveModel.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Model files built in memory, in the layout of a PyTorch state dictionary,
// and a plain double-precision LSTM that reads the tensors in the file's own
// gate order (input, forget, cell, output): an independent account of what a
// loaded slot must compute.
namespace model_fixtures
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
