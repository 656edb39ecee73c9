# The program's layers (see the top CMakeLists.txt for the map). Each is a
# library of objects compiled against JUCE's headers with the plug-in's settings
# but without JUCE's code. The plug-in's shared code (DUNA) takes every layer's
# objects into its one archive, beside JUCE, so the formats link as before; the
# test programs of the two bottom layers take only their layer's objects and
# duna_juce_base, so they build and run without the editor, GUI code or X11, and
# a call from a bottom layer upwards fails to link there.
# A layer lists the layers below it, for their headers and settings only: an
# object library hands its objects to the targets that link it directly.

# duna_add_layer(NAME SOURCES... [LINKS lower layers...])
function(duna_add_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS")
    add_library(${name} OBJECT ${arg_SOURCES})
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${DUNA_GENERATED_DIR})
    duna_compile_like_shared_code(${name})
    target_link_libraries(${name} PUBLIC nlohmann_json::nlohmann_json ${arg_LINKS})
endfunction()

function(duna_add_layers)
    set(src ${CMAKE_SOURCE_DIR})
    file(GLOB dsp_sources CONFIGURE_DEPENDS ${src}/dsp/*.cpp)
    file(GLOB model_sources CONFIGURE_DEPENDS ${src}/models/*.cpp)
    file(GLOB plugin_sources CONFIGURE_DEPENDS ${src}/plugin/*.cpp)
    list(REMOVE_ITEM plugin_sources ${src}/plugin/StandaloneApp.cpp ${src}/plugin/AudioDeviceNotice.cpp)
    file(GLOB editor_sources CONFIGURE_DEPENDS ${src}/editor/*.cpp)

    duna_add_layer(duna_dsp SOURCES ${dsp_sources})
    duna_add_layer(duna_models SOURCES ${model_sources})
    duna_add_layer(duna_state SOURCES
        ${src}/io/SafeFile.cpp
        ${src}/presets/StateBlobValidator.cpp
        ${src}/presets/ProcessorPresetManager.cpp
        ${src}/presets/PresetFileDialog.cpp)
    duna_add_layer(duna_plugin SOURCES ${plugin_sources}
        LINKS duna_dsp duna_models duna_state)
    duna_add_layer(duna_editor SOURCES ${editor_sources} ${src}/presets/PresetBox.cpp
        LINKS duna_plugin duna_state)
    # The drive stage reads the model files and the editor its images from the
    # embedded resources.
    if(TARGET DunaBinaryData)
        target_link_libraries(duna_plugin PUBLIC DunaBinaryData)
        target_link_libraries(duna_editor PUBLIC DunaBinaryData)
    endif()

    target_link_libraries(DUNA PRIVATE duna_dsp duna_models duna_state duna_plugin duna_editor)

    # JUCE's modules below the GUI, compiled once for the bottom layers' tests.
    add_library(duna_juce_base STATIC)
    target_link_libraries(duna_juce_base
        PRIVATE juce::juce_dsp juce::juce_events
        PUBLIC juce::juce_recommended_config_flags)
    target_compile_definitions(duna_juce_base PRIVATE
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0)
endfunction()
