# A Debian package of the installed program: cpack -G DEB in a build folder
# (scripts/package.sh). dpkg-shlibdeps names the libraries the program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pulsino)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tap tempo, delay times and pitch shift for musicians")
# Lines of the long description, each under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tap a button in time with the music and Pulsino shows the tempo in BPM, the"
  "length of one beat and a table of delay times for half to sixteenth notes,"
  "plain, dotted, double-dotted or triplet. A second panel turns a source and a"
  "target tempo into the pitch shift in semitones. A click can play the tapped"
  "tempo on the desktop's sound output (JACK, PulseAudio, PipeWire or ALSA).")
set(CPACK_PACKAGE_CONTACT "Pulsino developers <pulsino@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window is laid out for Tahoma; Wine's compatible face is the one Debian has.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wine)
# Debian wants the licence of a package in its doc folder, in its own format;
# installed here, so that an install from source carries it too.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pulsino)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
