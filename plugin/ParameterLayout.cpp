#include "plugin/PluginProcessor.h"

namespace
{
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                      float start, float end, float step, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 0 }, name, juce::NormalisableRange<float> (start, end, step), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (id));
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { id, 0 }, name, defaultValue, juce::AudioParameterBoolAttributes().withLabel (id));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout GuipluginAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat ("intrimKnob", "Input Adj", -12.0f, 12.0f, 0.1f, 0.0f),
                makeFloat ("outtrimKnob", "Output Adj", -12.0f, 12.0f, 0.1f, 0.0f),
                makeFloat ("drymixKnob", "Dry Mix", 0.0f, 100.0f, 0.001f, 100.0f),
                makeFloat ("driveKnob", "Drive", 0.1f, 1.0f, 0.0001f, 0.1524f),
                makeFloat ("driveTypeKnob", "Drive Type", 0.0f, 3.0f, 1.0f, 0.0f),
                makeFloat ("lpKnob", "Low Pass", 8000.0f, 20000.0f, 0.1f, 20000.0f),
                makeFloat ("hpKnob", "High Pass Filter", 20.0f, 100.0f, 0.1f, 20.0f),
                makeFloat ("LFFreqKnob", "Low Shelf Freq", 0.0f, 3.0f, 1.0f, 1.0f),
                makeFloat ("HFFreqKnob", "High Shelf Freq", 0.0f, 3.0f, 1.0f, 2.0f),
                makeFloat ("LFKnob", "Low Shelf Filter", -16.0f, 16.0f, 0.001f, 0.0f),
                makeFloat ("HFKnob", "High Shelf Filter", -16.0f, 16.0f, 0.001f, 0.0f),
                makeFloat ("LMKnob", "Low Mids Gain", -10.0f, 10.0f, 0.001f, 0.0f),
                makeFloat ("HMKnob", "High Mids Gain", -10.0f, 10.0f, 0.001f, 0.0f),
                makeFloat ("LMQKnob", "Low Mids Bandwidth", 0.1f, 1.0f, 0.001f, 0.55f),
                makeFloat ("HMQKnob", "High Mids Bandwidth", 0.1f, 1.0f, 0.001f, 0.1f),
                makeFloat ("LMFreqKnob", "Low Mids Freq", 0.0f, 4.0f, 1.0f, 1.0f),
                makeFloat ("HMFreqKnob", "High Mids Freq", 0.0f, 4.0f, 1.0f, 2.0f));

    layout.add (makeBool ("ultraButton", "Ultra Mode", false),
                makeBool ("powerButton", "Power Switch", true),
                makeBool ("DriveButton", "Drive On/Off", true),
                makeBool ("LPHPButton", "LP/HP OnOff", false),
                makeBool ("HFButton", "HF Switch", true),
                makeBool ("LFButton", "LF Switch", true),
                makeBool ("HMButton", "HM Switch", true),
                makeBool ("LMButton", "LM Switch", true));

    return layout;
}
