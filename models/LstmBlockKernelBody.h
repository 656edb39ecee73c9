// The block loop of the one-input network, written once for every vector width.
//
// Deliberately without an include guard: each kernel file includes it inside a
// namespace of its own (and, for the wide kernels, inside a target region), after
// defining there
//   V                          the vector type, `lanes` floats wide
//   V vsplat (float)           V vload (const float*)     void vstore (float*, V)
//   V vmin (V, V), vmax (V, V) V vrsqrt (V)               + - * on V
//   hBufferSize                the floats of one h buffer: h itself (48, room
//                              behind unit 39), then whatever the kernel keeps
//   V broadcastH (const float* hBuffer, int j)            h[j] in every lane
//   void storeH (float* hBuffer, int unit, V h)           h of `lanes` units
// with the operand rules and the reciprocal-square-root estimate of the
// four-lane activations, and after including models/Activations.h and
// models/LstmNetwork.h.
//
// Every unit's arithmetic is the four-lane step's, in its order: the recurrent
// sum from 0 over j = 0..39 with a separately rounded product per term, then
// (sum + bias) + input weight * sample, the activations, c = candidate * i +
// f * c and h = tanh (c) * o. Only the grouping into vectors differs.

// fastSigmoid or fastTanh of n vectors, taken step by step across all of them:
// the n chains are independent, and presented side by side they overlap in
// the processor instead of queueing one behind another. Each lane sees exactly
// the operations of activation::fastSigmoid or activation::fastTanh. kinds
// says which lanes take which: kinds.constant (i, a, b) is the vector i
// constant for a logistic lane and b for a tanh lane, kinds.select (i, s, t)
// picks the logistic or tanh result per lane (the result not picked is never
// computed when a vector takes one function in all lanes).
template <std::size_t n, typename Kinds>
DUNA_BLOCK_INLINE void activate (V (&x)[n], Kinds kinds) noexcept
{
    using namespace activation;
    V x2[n], p[n], s[n], r0[n];

   #pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i)
        x[i] = vmin (vmax (x[i], vsplat (-argumentLimit)), vsplat (argumentLimit));
   #pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i)
        x2[i] = x[i] * x[i];
   #pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i)
        p[i] = kinds.constant ((int) i, sigmoidD2, tanhC2) + x2[i] * kinds.constant ((int) i, sigmoidD3, tanhC3);
   #pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i)
        p[i] = kinds.constant ((int) i, sigmoidD1, tanhC1) + x2[i] * p[i];
   #pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i)
        p[i] = x[i] * (kinds.constant ((int) i, 0.5f, 1.0f) + x2[i] * p[i]);
   #pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i)
        s[i] = p[i] * p[i] + vsplat (1.0f);
   #pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i)
        r0[i] = vrsqrt (s[i]);
   #pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i)
        s[i] = (s[i] * r0[i]) * r0[i] - vsplat (3.0f);
   #pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i)
        x[i] = kinds.select ((int) i,
                             vsplat (0.5f) - (p[i] * vsplat (0.5f)) * ((r0[i] * vsplat (0.5f)) * s[i]),
                             ((r0[i] * vsplat (-0.5f)) * s[i]) * p[i]);
}

// Kinds for vectors that each take one function in all lanes: fastTanh where
// isTanh (i).
template <typename IsTanh>
struct WholeVectorKinds
{
    IsTanh isTanh;

    DUNA_BLOCK_INLINE V constant (int i, float sigmoidValue, float tanhValue) const noexcept
    {
        return vsplat (isTanh (i) ? tanhValue : sigmoidValue);
    }

    DUNA_BLOCK_INLINE V select (int i, V sigmoidResult, V tanhResult) const noexcept
    {
        return isTanh (i) ? tanhResult : sigmoidResult;
    }
};

template <typename IsTanh>
DUNA_BLOCK_INLINE WholeVectorKinds<IsTanh> wholeVectors (IsTanh isTanh) noexcept   { return { isTanh }; }

DUNA_BLOCK_INLINE constexpr bool isCellCandidate (int gateVector) noexcept   { return gateVector % 4 == 3; }
DUNA_BLOCK_INLINE constexpr bool allTanh (int) noexcept                      { return true; }

// The second half of a step for numChunks runs of `lanes` units from
// firstUnit on, from their bare recurrent sums (forget, input, output, cell
// candidate per run) to the gates, the cell state and the new hidden state,
// which goes to hNew so that sums of later units of the same step still read
// the previous h.
template <std::size_t numChunks>
DUNA_BLOCK_INLINE void finishUnits (LstmLayer<1>& layer, const V (&sum)[numChunks][4], int firstUnit,
                                    float* hNew, float* c, V x) noexcept
{
    using Layer = LstmLayer<1>;
    const auto& weights = layer.gateMajor;
    auto& gateValues = layer.gateValues;

    V gate[numChunks * 4];
   #pragma GCC unroll 16
    for (int k = 0; k < (int) numChunks; ++k)
       #pragma GCC unroll 4
        for (int g = 0; g < 4; ++g)
        {
            const int at = Layer::gateMajorOffset (g, firstUnit + k * lanes);
            gate[4 * k + g] = (sum[k][g] + vload (weights.bias + at)) + vload (weights.input + at) * x;
        }

    activate (gate, wholeVectors (isCellCandidate));

    V cell[numChunks];
   #pragma GCC unroll 16
    for (int k = 0; k < (int) numChunks; ++k)
    {
        const int unit = firstUnit + k * lanes;
        const V forget = gate[4 * k + Layer::forgetGate], input = gate[4 * k + Layer::inputGate];

        vstore (gateValues[Layer::forgetGate] + unit, forget);
        vstore (gateValues[Layer::inputGate] + unit, input);
        vstore (gateValues[Layer::outputGate] + unit, gate[4 * k + Layer::outputGate]);
        vstore (gateValues[Layer::cellGate] + unit, sum[k][Layer::cellGate]);

        cell[k] = (gate[4 * k + Layer::cellGate] * input) + (forget * vload (c + unit));
        vstore (c + unit, cell[k]);
    }

    activate (cell, wholeVectors (allTanh));

   #pragma GCC unroll 16
    for (int k = 0; k < (int) numChunks; ++k)
        storeH (hNew, firstUnit + k * lanes, cell[k] * gate[4 * k + Layer::outputGate]);
}

// The units [first, last) of one step: their recurrent sums over the previous
// step's h, all in registers, then finishUnits.
template <int first, int last>
DUNA_BLOCK_INLINE void updateUnits (LstmLayer<1>& layer, const float* hOld, float* hNew, float* c, V x) noexcept
{
    using Layer = LstmLayer<1>;
    static_assert ((last - first) % lanes == 0 && first % lanes == 0);
    constexpr int numChunks = (last - first) / lanes;

    V sum[(std::size_t) numChunks][4];

   #pragma GCC unroll 16
    for (int k = 0; k < numChunks; ++k)
       #pragma GCC unroll 4
        for (int g = 0; g < 4; ++g)
            sum[k][g] = vsplat (0.0f);

    for (int j = 0; j < Layer::hiddenSize; ++j)
    {
        const V h = broadcastH (hOld, j);
        const float* row = layer.gateMajor.recurrent[j];

       #pragma GCC unroll 16
        for (int k = 0; k < numChunks; ++k)
           #pragma GCC unroll 4
            for (int g = 0; g < 4; ++g)
                sum[k][g] = sum[k][g] + vload (row + Layer::gateMajorOffset (g, first + k * lanes)) * h;
    }

    finishUnits (layer, sum, first, hNew, c, x);
}

// True for +0 and -0.
DUNA_BLOCK_INLINE bool isZeroSample (float sample) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (bits << 1) == 0;
}

// Runs the network over a block: step (layer, hOld, hNew, c, x) performs one
// time step. h and c live in local buffers for the whole block (h alternating
// between two, so a step reads the previous h while writing the new one) and
// go back into the layer at the end, which leaves the network exactly as that
// many single steps would.
//
// With stopAtFixedPoint, every step on a zero sample (either sign) compares h
// and c after it with h and c before it, bit for bit, and the block ends after
// the first step that left them unchanged: from there on, every step on the
// same sample would give the same output and leave everything as it is.
template <typename Step>
DUNA_BLOCK_INLINE LstmBlockRun processBlock (LstmNetwork<1>& network, const float* input, float* output,
                                             int numSamples, bool stopAtFixedPoint, Step step) noexcept
{
    if (numSamples <= 0)
        return { 0, false };

    auto& layer = network.lstm;
    constexpr int hiddenSize = LstmLayer<1>::hiddenSize;

    // Room behind unit 39 for kernels whose last vector is partly used.
    constexpr int paddedSize = hiddenSize + 8;
    static_assert (hBufferSize >= paddedSize);
    alignas (64) float hBuffers[2][hBufferSize] {};
    alignas (64) float c[paddedSize] {};
    alignas (64) float cBefore[hiddenSize];
    for (int unit = 0; unit < hiddenSize; unit += lanes)
        storeH (hBuffers[0], unit, vload (layer.hiddenState + unit));
    std::copy (std::begin (layer.cellState), std::end (layer.cellState), c);

    float* hOld = hBuffers[0];
    float* hNew = hBuffers[1];

    float sample = 0.0f;
    LstmBlockRun run { 0, false };

    while (run.numProcessed < numSamples)
    {
        sample = input[run.numProcessed];
        const bool checkFixedPoint = stopAtFixedPoint && isZeroSample (sample);

        if (checkFixedPoint)
            std::copy (c, c + hiddenSize, cBefore);

        step (layer, hOld, hNew, c, vsplat (sample));

        const float y = network.dense.evaluate (hNew);
        output[run.numProcessed++] = y + sample;

        if (checkFixedPoint && std::memcmp (hOld, hNew, hiddenSize * sizeof (float)) == 0
                            && std::memcmp (cBefore, c, hiddenSize * sizeof (float)) == 0)
        {
            run.reachedFixedPoint = true;
            break;
        }

        std::swap (hOld, hNew);
    }

    // After the loop's swap hOld holds the newest h; after a break hNew does,
    // and hOld holds the same bits.
    std::fill (std::begin (network.inputs), std::end (network.inputs), sample);
    std::copy (hOld, hOld + hiddenSize, layer.hiddenState);
    std::copy (c, c + hiddenSize, layer.cellState);
    return run;
}
