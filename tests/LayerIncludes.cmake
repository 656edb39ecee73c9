# Fails when a source file includes a header from a folder above its own layer.
# The link graph catches calls upwards; this catches header-only reaches too.
#   cmake -DSOURCE_DIR=<checkout> -P tests/LayerIncludes.cmake

cmake_minimum_required(VERSION 3.22)

# folder -> the folders its files may include from
set(allowed_dsp     dsp facts)
set(allowed_models  models facts)
set(allowed_io      io)
set(allowed_presets presets io)
set(allowed_plugin  plugin dsp models io presets facts)
set(allowed_editor  editor plugin dsp models io presets facts)

set(violations "")
foreach(folder dsp models io presets plugin editor)
    file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(file ${files})
        file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
        foreach(line ${includes})
            string(REGEX REPLACE "^[^\"]*\"([^\"/]+)/.*$" "\\1" target "${line}")
            if(NOT target IN_LIST allowed_${folder})
                file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
                string(APPEND violations "  ${name}: ${line}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes from a higher layer:\n${violations}")
endif()
