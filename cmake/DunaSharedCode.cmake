# Lets a target (the stand-in host, tests, benchmarks, fuzzers) use the plug-in's
# shared code the way JUCE's own format wrappers do: the module headers and the
# shared code's definitions, without compiling the JUCE modules a second time.
function(duna_use_shared_code target)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:DUNA,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:DUNA,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE DUNA)
    target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
endfunction()
