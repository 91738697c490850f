# `cpack -G DEB` in the build folder: zt7_<version>_<arch>.deb with everything ZT7Install.cmake
# installs, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zt7)
set(CPACK_PACKAGE_VENDOR "Tactilo Touch Systems")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(ZT7_PACKAGE_MAINTAINER "Tactilo Touch Systems <support@tactilo.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${ZT7_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZT7_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "touch-screen driver and control panel for ZT7 sensors")
# The body of the description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZT7_DRIVER reads a ZT7 touch sensor over USB HID or a serial port, learns
each wire's baseline, finds the finger and turns touches and presses into
mouse moves and clicks through uinput (or XTest under X11).

ZT7_Control_En is the Qt control panel: it starts and stops the driver,
calibrates the screen and sets the sensitivity. zt7ctl reads and sets the
driver's settings from scripts; zt7-sensor-sim simulates a sensor.

The package installs udev rules that give the logged-in user the sensor and
/dev/uinput, loads uinput at boot and ships a systemd user unit
(systemctl --user enable --now zt7-driver). ZT7_DRIVER --check tells what
is missing on a machine.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries the programs link come from dpkg-shlibdeps; these two are used without linking: the
# panel's Japanese texts need a CJK font, and the USB link loads hidapi's hidraw library by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, libhidapi-hidraw0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
# The autostart entry in /etc is the administrator's to change: a conffile.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm
    ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Install under DESTDIR with the real prefix, so the systemd unit names /usr/bin/ZT7_DRIVER.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Stripped programs (the defaults are appended again after the strip, see ZT7Install.cmake).
set(CPACK_STRIP_FILES ON)
include(CPack)
