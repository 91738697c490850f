# What `cmake --install` puts where a Linux user looks for it. Included from the top level after
# every program exists, so the rules run in this order: programs, their default settings appended
# again (a stripping install drops them), then the files around them.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/ZT7ManPages.cmake)

# Relative to the prefix: /usr/lib/udev/rules.d and friends for the Debian package. Under
# /usr/local udev and systemd do not look: copy the rules and the unit as the README says.
set(ZT7_INSTALL_UDEVRULESDIR lib/udev/rules.d CACHE STRING "udev rules, relative to the prefix")
set(ZT7_INSTALL_MODULESLOADDIR lib/modules-load.d CACHE STRING "modules-load.d files")
set(ZT7_INSTALL_SYSTEMDUSERDIR lib/systemd/user CACHE STRING "systemd user units")
set(ZT7_INSTALL_MANDIR ${CMAKE_INSTALL_MANDIR})
set(ZT7_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/zt7)

set(zt7_programs ZT7_DRIVER ZT7_Control_En zt7ctl zt7-sensor-sim zt7-annote)
set(zt7_installed)
foreach(p ${zt7_programs})
  if(TARGET ${p})
    list(APPEND zt7_installed ${p})
  endif()
endforeach()
install(TARGETS ${zt7_installed} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Stripping rewrites an executable and loses what was appended to it: append the default
# ZT7.INI again to the installed file (the tool replaces a block of the same name, so a plain
# copy is left as it was).
foreach(p ZT7_DRIVER ZT7_Control_En)
  if(TARGET ${p})
    install(CODE "
      set(zt7_exe \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${p}\")
      execute_process(COMMAND \"$<TARGET_FILE:zt7-annote>\" add \"\${zt7_exe}\"
                              \"${CMAKE_BINARY_DIR}/annote/${p}/ZT7.INI\" --quiet
                      RESULT_VARIABLE zt7_rc)
      if(NOT zt7_rc EQUAL 0)
        message(FATAL_ERROR \"cannot append the default ZT7.INI to \${zt7_exe}\")
      endif()
      message(STATUS \"Default ZT7.INI appended: \${zt7_exe}\")")
  endif()
endforeach()

set(pkg ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${pkg}/60-zt7-uinput.rules ${pkg}/60-zt7-sensor.rules
        DESTINATION ${ZT7_INSTALL_UDEVRULESDIR})
install(FILES ${pkg}/zt7-uinput.conf DESTINATION ${ZT7_INSTALL_MODULESLOADDIR})
install(FILES ${pkg}/zt7-control.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${pkg}/zt7-control.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)

# The unit starts the driver where this install put it; the prefix is known only now (a package
# build installs under /usr into a staging folder).
install(CODE "
  set(ZT7_DRIVER_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ZT7_DRIVER\")
  set(zt7_unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZT7_INSTALL_SYSTEMDUSERDIR}/zt7-driver.service\")
  configure_file(\"${pkg}/zt7-driver.service.in\" \"\${zt7_unit}\" @ONLY)
  file(CHMOD \"\${zt7_unit}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zt7_unit}\")
  message(STATUS \"Installing: \${zt7_unit} (ExecStart=\${ZT7_DRIVER_PATH})\")")

# Desktops that never start graphical-session.target (Xfce, MATE, LXQt on Debian 12) still run
# XDG autostart entries: this one starts the user unit where the user enabled it. Autostart is
# read from /etc/xdg only, so a /usr prefix puts it in /etc, as GNUInstallDirs does for its
# configuration folder; other prefixes keep it under the prefix (the README says where to copy it).
# (file(INSTALL) puts DESTDIR in front by itself.)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zt7_autostart /etc/xdg/autostart)
  else()
    set(zt7_autostart \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
  endif()
  file(INSTALL \"${pkg}/zt7-driver-autostart.desktop\" DESTINATION \"\${zt7_autostart}\"
       RENAME zt7-driver.desktop
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")

# Documentation: the README, the licence in the Debian copyright form, the change log.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zt7_licence)
string(REGEX REPLACE "\n\n" "\n.\n" zt7_licence_dep5 "${zt7_licence}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" zt7_licence_dep5 "${zt7_licence_dep5}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zt7

Files: *
Copyright: 2026 Tactilo Touch Systems
License: proprietary
 ${zt7_licence_dep5}")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND sh -c "gzip -9nc '${pkg}/changelog' > '${CMAKE_BINARY_DIR}/doc/changelog.gz'"
  DEPENDS ${pkg}/changelog
  VERBATIM)
add_custom_target(zt7_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/doc/copyright
              ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${ZT7_INSTALL_DOCDIR})

zt7_man_page(ZT7_DRIVER "touch-screen driver: reads the sensor, moves the pointer and clicks")
zt7_man_page(ZT7_Control_En "control panel of the ZT7 touch-screen driver")
zt7_man_page(zt7ctl "read, set and watch the ZT7 driver's shared variables")
zt7_man_page(zt7-sensor-sim "simulated ZT7 touch sensor on a pseudo-terminal")
zt7_man_page(zt7-annote "append default files to ZT7 programs, list and extract them")
