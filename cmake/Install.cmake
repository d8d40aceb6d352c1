# `cmake --install` lays out a program folder: the prefix is the folder itself. Only what the
# programs read at run time goes there; tests, tools, libraries and headers stay in the build tree.
install(TARGETS Tolvane update fetch RUNTIME DESTINATION .)
# Tolvane loads its media module from its own folder only.
install(TARGETS quenwick-media LIBRARY DESTINATION .)

# Pictures, default sounds and the loading animation; the scripts that make them, the resource
# lists compiled into the programs, the desktop files (scripts/install writes those) and the manual
# page (the package's) stay behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/ DESTINATION res
        FILES_MATCHING PATTERN "*.svg" PATTERN "*.mp3" PATTERN "*.wav" PATTERN "*.gif"
        PATTERN "tolvane.help" EXCLUDE PATTERN "metainfo" EXCLUDE PATTERN "man" EXCLUDE)

# The help pages sit beside res/ in the program folder.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/tolvane.help/ DESTINATION tolvane.help
        FILES_MATCHING PATTERN "*.html" PATTERN "*.css" PATTERN "*.svg" PATTERN "*.png")

# The Debian package: this program folder in /usr/lib/quenwick and the system's parts beside it.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
endif()
