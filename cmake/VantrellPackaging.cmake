# Debian packages of the Linux build, one per install component (packaging/CMakeLists.txt):
# libvantrell (the module library), pqbusio (the device server and its service) and
# vantrell-tools (the host simulator and the XML tool). Built by `cpack` in a build
# configured with the prefix /usr (the preset "package").

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrell)
set(CPACK_PACKAGE_VENDOR "VANTRELL")
set(CPACK_PACKAGE_CONTACT "VANTRELL maintainers <vantrell@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL library server tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# Dependencies on shared libraries are read from the binaries (dpkg-shlibdeps). The module is
# loaded by path, never linked against, so it has no shared-library version of its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvantrell)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "VANTRELL alert-handling module for the Pellaquin host service
The module library that a host service loads, with a sample trace configuration
in /etc/vantrell/registry.reg (every trace output off).")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME pqbusio)
# The maintainer scripts make the service's user with one or the other.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "systemd | adduser")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "VANTRELL bus I/O device server
Serves the module's speaker requests on /run/vantrell/PqBusIo: on the PC speaker
through its input device, on the sound card, or emulated. A socket-activated
systemd service running as its own user; host services reach it through the
group vantrell.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vantrell-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libvantrell (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "pqbusio (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "VANTRELL host simulator and XML tool
vantrell-host loads the module as the host service does and plays scenarios
against it; vantrell-xml inspects XML files as the module's engine reads them.")

# Maintainer scripts of the device server: its user and group, the udev rule applied to a
# speaker already present, the service manager told about the units. The files under /etc
# are configuration that an upgrade keeps when the administrator changed it.
set(VANTRELL_CONTROL_DIR ${PROJECT_BINARY_DIR}/packaging/control)
file(WRITE ${VANTRELL_CONTROL_DIR}/server/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/pqbusio\n")
file(WRITE ${VANTRELL_CONTROL_DIR}/library/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/vantrell/registry.reg\n")
set(VANTRELL_SERVER_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/pqbusio)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${VANTRELL_CONTROL_DIR}/server/conffiles
    ${VANTRELL_SERVER_SCRIPTS}/postinst ${VANTRELL_SERVER_SCRIPTS}/prerm ${VANTRELL_SERVER_SCRIPTS}/postrm)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${VANTRELL_CONTROL_DIR}/library/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
