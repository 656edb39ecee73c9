# Fixes to faults in Debian's JUCE 7.0.5, kept as patches in cmake/patches/juce/
# (each file says what it fixes, why, and how upstream stands). The installed
# modules stay untouched: at configure time the plug-in client module is copied
# into the build folder, every patch is applied to the copy, and the format
# wrappers are compiled from it. A patch holds paths relative to JUCE's modules
# folder (a/juce_audio_plugin_client/...).

file(GLOB duna_juce_patches CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/patches/juce/*.patch)
list(SORT duna_juce_patches)

if(duna_juce_patches)
    find_program(DUNA_PATCH_PROGRAM patch REQUIRED)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${duna_juce_patches})

    get_target_property(duna_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(duna_juce_client ${duna_juce_modules}/juce_audio_plugin_client)
    set(duna_patched_modules ${CMAKE_BINARY_DIR}/juce-patched)
    set(duna_patch_stage ${CMAKE_BINARY_DIR}/juce-patched-stage)

    file(REMOVE_RECURSE ${duna_patch_stage})
    file(COPY ${duna_juce_client} DESTINATION ${duna_patch_stage})

    foreach(patch_file IN LISTS duna_juce_patches)
        execute_process(
            COMMAND ${DUNA_PATCH_PROGRAM} -p1 --forward --batch --binary -d ${duna_patch_stage} -i ${patch_file}
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            message(FATAL_ERROR "${patch_file} does not apply to ${duna_juce_client}:\n${patch_output}")
        endif()
    endforeach()

    # Only files that differ are replaced, so a configure with the same patches
    # recompiles nothing.
    file(GLOB_RECURSE staged_files RELATIVE ${duna_patch_stage} ${duna_patch_stage}/*)
    foreach(staged IN LISTS staged_files)
        get_filename_component(staged_folder ${duna_patched_modules}/${staged} DIRECTORY)
        file(MAKE_DIRECTORY ${staged_folder})
        file(COPY_FILE ${duna_patch_stage}/${staged} ${duna_patched_modules}/${staged} ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE ${duna_patch_stage})

    # Everything of the module comes from the copy: the wrapper sources, and,
    # through the include path of every target defined from here on, the
    # module's headers, whether a file includes them by relative path or by
    # module path (one header reached both ways would be defined twice).
    include_directories(BEFORE ${duna_patched_modules})

    foreach(part IN ITEMS VST VST3 AU AUv3 AAX Standalone Unity LV2 utils)
        if(TARGET juce_audio_plugin_client_${part})
            get_target_property(part_sources juce_audio_plugin_client_${part} INTERFACE_SOURCES)
            string(REPLACE "${duna_juce_client}/" "${duna_patched_modules}/juce_audio_plugin_client/"
                part_sources "${part_sources}")
            set_target_properties(juce_audio_plugin_client_${part} PROPERTIES INTERFACE_SOURCES "${part_sources}")
        endif()
    endforeach()
endif()
