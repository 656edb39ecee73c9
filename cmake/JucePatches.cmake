# JUCE comes from Debian and is used as installed. Where one of its files needs
# a fix, the build copies that file from the installed modules into the build
# tree at configure time, applies a patch from patches/juce/ to the copy and
# compiles the target that needs it against the copy, whose folder goes ahead
# of JUCE's module folder on the target's include path. Nothing else of JUCE
# changes. patches/README.md says what each patch fixes, why, and where
# upstream stands.

find_program(DUNA_PATCH_EXECUTABLE patch)

# duna_patch_juce_file(TARGET FILE PATCH)
#   FILE: the file's path under JUCE's module folder, as the patch names it
#   PATCH: the patch, which applies with -p1 from the module folder
function(duna_patch_juce_file target file patch)
    get_filename_component(patch_name "${patch}" NAME)

    if(NOT DUNA_PATCH_EXECUTABLE)
        message(FATAL_ERROR "GNU patch is needed to apply patches/juce/${patch_name} (apt-get install patch).")
    endif()

    get_target_property(modules juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules}/${file}")

    if(NOT EXISTS "${original}")
        message(FATAL_ERROR "patches/juce/${patch_name} patches ${original}, which this JUCE does not have.")
    endif()

    set(staging "${CMAKE_BINARY_DIR}/juce-patches/staging/${patch_name}")
    set(overlay "${CMAKE_BINARY_DIR}/juce-patches/include")
    get_filename_component(staging_folder "${staging}/${file}" DIRECTORY)
    get_filename_component(overlay_folder "${overlay}/${file}" DIRECTORY)
    file(REMOVE_RECURSE "${staging}")
    file(MAKE_DIRECTORY "${staging_folder}" "${overlay_folder}")
    file(COPY_FILE "${original}" "${staging}/${file}")

    # No fuzz: the patch applies to exactly the code it was made for, or not at all.
    execute_process(
        COMMAND "${DUNA_PATCH_EXECUTABLE}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                --reject-file=- -p1 -i "${patch}"
        WORKING_DIRECTORY "${staging}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        message(FATAL_ERROR
            "patches/juce/${patch_name} no longer applies to ${original}:\n${output}\n"
            "This JUCE is not the one the patch was made for. If it already has the fix, "
            "remove the patch, its line in patches/README.md and its duna_patch_juce_file call; "
            "otherwise remake the patch against this JUCE.")
    endif()

    # Rewritten only when its content changes, so a configure does not rebuild the wrapper.
    file(COPY_FILE "${staging}/${file}" "${overlay}/${file}" ONLY_IF_DIFFERENT)
    target_include_directories(${target} BEFORE PRIVATE "${overlay}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${patch}")
endfunction()
