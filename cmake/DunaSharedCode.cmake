# Our own code, in the plug-in and in every target that shares it: warnings as
# the project's standard, and no fused multiply-add, which would change the
# float results the DSP and the models are checked against (and make a test's
# arithmetic differ from the plug-in's).
set(DUNA_OWN_FLAGS -Wall -Wextra -ffp-contract=off)

# Lets a target (the stand-in host, tests, benchmarks, fuzzers) use the plug-in's
# shared code the way JUCE's own format wrappers do: the module headers and the
# shared code's definitions, without compiling the JUCE modules a second time.
function(duna_use_shared_code target)
    duna_compile_like_shared_code(${target})
    target_link_libraries(${target} PRIVATE DUNA)
endfunction()

# The same headers, definitions and flags, without linking anything: for the
# layers' libraries, and for test programs that take JUCE from duna_juce_base.
function(duna_compile_like_shared_code target)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:DUNA,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:DUNA,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE ${DUNA_OWN_FLAGS})
    target_link_libraries(${target} PRIVATE
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
endfunction()
