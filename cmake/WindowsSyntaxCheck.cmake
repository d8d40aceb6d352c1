# The Windows pass of scripts/check-windows, included at the end of project() (CMAKE_PROJECT_INCLUDE)
# in a configuration for Windows with MinGW-w64: every if(WIN32) of the CMakeLists then picks the
# files, definitions and settings that a Windows build takes, and building a target checks each of
# its sources (and moc's output) with -fsyntax-only. Debian has no Qt and none of the libraries built
# for Windows, so nothing can be linked: the packages the CMakeLists look for are stand-ins that give
# Debian's headers only, and every object, library and program made is an empty file.
set(_quenwick_windows_check ${CMAKE_CURRENT_LIST_FILE})
if(NOT WIN32 OR NOT MINGW)
    message(FATAL_ERROR "${_quenwick_windows_check} is for a Windows configuration with MinGW-w64")
endif()

# Each compile checks its source; the empty outputs keep the build's graph CMake's own (which
# sources each target has, moc before the compiles that need it).
set(CMAKE_CXX_COMPILE_OBJECT "<CMAKE_CXX_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -fsyntax-only <SOURCE>"
                             "${CMAKE_COMMAND} -E touch <OBJECT>")
foreach(_rule CMAKE_CXX_CREATE_STATIC_LIBRARY CMAKE_CXX_CREATE_SHARED_LIBRARY CMAKE_CXX_CREATE_SHARED_MODULE
              CMAKE_CXX_LINK_EXECUTABLE)
    set(${_rule} "${CMAKE_COMMAND} -E touch <TARGET>")
endforeach()

# Qt: Debian's Linux headers serve, as they choose the platform from the compiler (_WIN32 gives
# Q_OS_WIN, and with it the Windows declarations). The Linux features of their qconfig.h only add
# what a Windows Qt lacks (the X11 and EGL native interfaces), so a Windows file using those would
# pass here. The definitions are those Qt 6.4 for MinGW gives its users (Qt6::Platform: QtBuild.cmake
# and QtFlagHandlingHelpers.cmake, which Debian ships too); moc and rcc are Debian's.
function(_quenwick_qt_query name out)
    execute_process(COMMAND qtpaths6 --query ${name} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
_quenwick_qt_query(QT_INSTALL_HEADERS _quenwick_qt_headers)
_quenwick_qt_query(QT_INSTALL_LIBEXECS _quenwick_qt_libexecs)
_quenwick_qt_query(QT_VERSION _quenwick_qt_version)
add_library(Qt6::Platform INTERFACE IMPORTED GLOBAL)
set_target_properties(Qt6::Platform PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_quenwick_qt_headers}"
    INTERFACE_COMPILE_DEFINITIONS
        "UNICODE;_UNICODE;WIN32;_ENABLE_EXTENDED_ALIGNED_STORAGE;WIN64;_WIN64;MINGW_HAS_SECURE_API=1"
    INTERFACE_COMPILE_FEATURES cxx_std_17)
foreach(_tool moc rcc)
    add_executable(Qt6::${_tool} IMPORTED GLOBAL)
    set_target_properties(Qt6::${_tool} PROPERTIES IMPORTED_LOCATION "${_quenwick_qt_libexecs}/${_tool}")
endforeach()
string(REPLACE "." ";" _quenwick_qt_version_parts "${_quenwick_qt_version}")
list(GET _quenwick_qt_version_parts 0 Qt6Core_VERSION_MAJOR)
list(GET _quenwick_qt_version_parts 1 Qt6Core_VERSION_MINOR)

# The Qt modules each module here includes headers of (Qt's own dependencies, as its CMake files say).
set(_quenwick_qt_uses_Gui Core)
set(_quenwick_qt_uses_Network Core)
set(_quenwick_qt_uses_DBus Core)
set(_quenwick_qt_uses_Test Core)
set(_quenwick_qt_uses_TextToSpeech Core)
set(_quenwick_qt_uses_Widgets Gui)
set(_quenwick_qt_uses_Svg Gui)
set(_quenwick_qt_uses_Multimedia Gui Network)

function(_quenwick_qt_module module)
    if(TARGET Qt6::${module})
        return()
    endif()
    if(NOT IS_DIRECTORY "${_quenwick_qt_headers}/Qt${module}")
        message(FATAL_ERROR "No headers of Qt ${module} in ${_quenwick_qt_headers}")
    endif()
    set(uses Qt6::Platform)
    foreach(other IN LISTS _quenwick_qt_uses_${module})
        _quenwick_qt_module(${other})
        list(APPEND uses Qt6::${other})
    endforeach()
    string(TOUPPER "${module}" upper)
    add_library(Qt6::${module} INTERFACE IMPORTED GLOBAL)
    set_target_properties(Qt6::${module} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_quenwick_qt_headers}/Qt${module}"
        INTERFACE_COMPILE_DEFINITIONS QT_${upper}_LIB
        INTERFACE_LINK_LIBRARIES "${uses}"
        INTERFACE_QT_MAJOR_VERSION 6)
endfunction()

# The other libraries: the headers of the Debian package behind each pkg-config module, in a folder
# of the target's own (links in the build tree), so that no Linux system header can stand in for a
# Windows one that is missing. They choose the platform from the compiler as Qt's headers do.
function(_quenwick_library target)
    if(TARGET ${target})
        return()
    endif()
    string(MAKE_C_IDENTIFIER "${target}" name)
    set(dir ${CMAKE_BINARY_DIR}/windows-headers/${name})
    file(REMOVE_RECURSE ${dir})
    foreach(module IN LISTS ARGN)
        execute_process(COMMAND pkg-config --path ${module} OUTPUT_VARIABLE pc OUTPUT_STRIP_TRAILING_WHITESPACE
                        COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND dpkg-query -S ${pc} OUTPUT_VARIABLE owner COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX REPLACE ":.*" "" package "${owner}")
        execute_process(COMMAND dpkg-query -L ${package} OUTPUT_VARIABLE files COMMAND_ERROR_IS_FATAL ANY)
        string(REPLACE "\n" ";" files "${files}")
        foreach(file IN LISTS files)
            # Multiarch headers (curl's) sit one folder deeper and are included as if they did not.
            if(file MATCHES "^/usr/include/([^/]+-linux-gnu/)?(.+)$" AND NOT IS_DIRECTORY "${file}")
                get_filename_component(parent ${dir}/${CMAKE_MATCH_2} DIRECTORY)
                file(MAKE_DIRECTORY ${parent})
                file(CREATE_LINK ${file} ${dir}/${CMAKE_MATCH_2} SYMBOLIC)
            endif()
        endforeach()
    endforeach()
    if(NOT IS_DIRECTORY ${dir})
        message(FATAL_ERROR "No headers for ${target} (pkg-config ${ARGN})")
    endif()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
endfunction()

function(pkg_check_modules prefix)
    set(modules)
    foreach(arg IN LISTS ARGN)
        if(NOT arg MATCHES "^(REQUIRED|QUIET|NO_CMAKE_PATH|NO_CMAKE_ENVIRONMENT_PATH|IMPORTED_TARGET|GLOBAL)$")
            string(REGEX REPLACE "[<>=].*" "" module "${arg}")
            list(APPEND modules ${module})
        endif()
    endforeach()
    _quenwick_library(PkgConfig::${prefix} ${modules})
    set(${prefix}_FOUND TRUE PARENT_SCOPE)
endfunction()

# The program's pictures are drawn by a tool of the build, and resources hold no code to check.
function(qt_add_resources)
endfunction()

# The packages of the CMakeLists by name: Qt, pkg-config, and those CMake finds by a module of its
# own, each with its target and pkg-config module.
set(_quenwick_stand_in_CURL CURL::libcurl libcurl)
set(_quenwick_stand_in_LibArchive LibArchive::LibArchive libarchive)
macro(find_package _quenwick_name)
    if("${_quenwick_name}" STREQUAL "Qt6")
        foreach(_quenwick_arg ${ARGN})
            if(NOT _quenwick_arg MATCHES "^([0-9.]+|REQUIRED|QUIET|CONFIG|COMPONENTS|OPTIONAL_COMPONENTS)$")
                _quenwick_qt_module(${_quenwick_arg})
                set(Qt6${_quenwick_arg}_FOUND TRUE)
            endif()
        endforeach()
        set(Qt6_FOUND TRUE)
    elseif("${_quenwick_name}" STREQUAL "PkgConfig")
        # pkg_check_modules is the one above; FindPkgConfig would replace it.
        set(PkgConfig_FOUND TRUE)
        set(PKG_CONFIG_FOUND TRUE)
    elseif(DEFINED _quenwick_stand_in_${_quenwick_name})
        _quenwick_library(${_quenwick_stand_in_${_quenwick_name}})
        set(${_quenwick_name}_FOUND TRUE)
    elseif("${_quenwick_name}" STREQUAL "Threads")
        # The cross compiler's own threads.
        _find_package(${ARGV})
    else()
        # CMake's search would find Linux's files, whose folders would hide the Windows headers.
        message(FATAL_ERROR "No Windows stand-in for the package ${_quenwick_name}: add one to "
                            "${_quenwick_windows_check}")
    endif()
endmacro()
