#include "host/StandInHost.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorFrame, NameAndPrograms)
{
    GuipluginAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "DUNA");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
}
