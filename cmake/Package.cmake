# The Debian package (scripts/package): CPack lays out the program folder by the rules of
# cmake/Install.cmake in /usr/lib/quenwick, and beside it what the system reads (the command, the
# menu entry, the icon, the AppStream description, the manual page and the package's documents).
# Those system parts are the `system` component, which only a package installs: a program folder of
# the user's own (scripts/install, scripts/demo) never gets them.
set(quenwick_package_dir ${PROJECT_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${quenwick_package_dir})

# The command on the PATH: a relative link, as both ends sit in /usr.
file(CREATE_LINK ../lib/quenwick/Tolvane ${quenwick_package_dir}/tolvane SYMBOLIC)
install(FILES ${quenwick_package_dir}/tolvane DESTINATION bin COMPONENT system EXCLUDE_FROM_ALL)

# The menu entry starts the command; the path needs none of the quoting that scripts/install gives
# a folder the user chose.
set(EXEC tolvane)
set(TRYEXEC tolvane)
configure_file(${PROJECT_SOURCE_DIR}/res/quenwick.desktop.in ${quenwick_package_dir}/quenwick.desktop @ONLY)
install(FILES ${quenwick_package_dir}/quenwick.desktop DESTINATION share/applications COMPONENT system
        EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/res/icons/app.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME quenwick.svg COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/res/metainfo/com.zarnell.quenwick.metainfo.xml DESTINATION share/metainfo
        COMPONENT system EXCLUDE_FROM_ALL)

# The manual page and the changelog go in compressed, without a time stamp or a name in the gzip
# header, so that the same sources give the same package.
foreach(pair "res/man/tolvane.1=share/man/man1" "packaging/changelog=share/doc/quenwick")
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 destination)
    get_filename_component(name ${source} NAME)
    execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} OUTPUT_FILE ${quenwick_package_dir}/${name}.gz
                    RESULT_VARIABLE gzip_result)
    if(NOT gzip_result EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    install(FILES ${quenwick_package_dir}/${name}.gz DESTINATION ${destination} COMPONENT system EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/quenwick COMPONENT system
        EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenwick)
set(CPACK_PACKAGE_VENDOR Zarnell)
set(CPACK_PACKAGE_CONTACT "Zarnell <support@zarnell.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray monitor for Zarnell's web-site monitoring service")
# The long description as control files want it: lines of at most 79 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Quenwick polls Zarnell's hosted monitoring service at a chosen interval,
shows every monitored target and its monitoring locations in a small tree
window, sums up their state in the tray icon and its hint, and announces each
change as a balloon, a desktop notification, a sound or spoken text.")
# The program folder (every rule of cmake/Install.cmake) and the system parts, each at its place.
# CPack only installs what the build has made; it builds nothing.
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};Quenwick;Unspecified;/usr/lib/quenwick"
                                 "${PROJECT_BINARY_DIR};Quenwick;system;/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.zarnell.com)
# The libraries the programs link, found by dpkg-shlibdeps; then the plugins they load, which no link
# names: Qt's SVG image and icon plugins (the tray's and the windows' pictures). Qt Multimedia's
# audio output (PulseAudio, inside the library in Qt 6.4) and its back-end plugins come in the
# package of the library the media module links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
# Spoken alerts need a speech engine; without one the program says so and goes on.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-speech-flite-plugin | qt6-speech-speechd-plugin")
include(CPack)
