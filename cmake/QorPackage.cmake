# What an installation holds besides the programs and components (which install themselves through
# qor_add_program and qor_add_component), and the Debian package made of it with CPack.

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QOR_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QOR_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QOR_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)

# The package installs below /usr: programs in /usr/bin, components in /usr/lib/qor, and the machine's
# registry, which its scripts keep, in /var/lib/qor (GNUInstallDirs puts /usr's state in /var).
set(QOR_PACKAGE_PREFIX /usr)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LOCALSTATEDIR}")
  set(QOR_PACKAGE_REGISTRY "${CMAKE_INSTALL_LOCALSTATEDIR}/lib/qor/registry.reg")
else()
  set(QOR_PACKAGE_REGISTRY "/${CMAKE_INSTALL_LOCALSTATEDIR}/lib/qor/registry.reg")
endif()
set(QOR_PACKAGE_QORREGSVR "${QOR_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR}/qorregsvr")
get_property(components GLOBAL PROPERTY QOR_INSTALLED_COMPONENTS)
set(QOR_PACKAGE_COMPONENTS "")
foreach(component IN LISTS components)
  list(APPEND QOR_PACKAGE_COMPONENTS "${QOR_PACKAGE_PREFIX}/${QOR_INSTALL_COMPONENTDIR}/$<TARGET_FILE_NAME:${component}>")
endforeach()
list(JOIN QOR_PACKAGE_COMPONENTS " " QOR_PACKAGE_COMPONENTS)

# The runtime for hosts lies in the linker's path: ldconfig runs after the package comes and goes.
set(scripts ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script}.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/debian/${script} INPUT ${CMAKE_BINARY_DIR}/debian/${script}.in
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND scripts ${CMAKE_BINARY_DIR}/debian/${script})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
# The product version of the version blocks, as a.b.c.
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" CPACK_PACKAGE_VERSION "${QOR_PRODUCT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${QOR_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${QOR_COMPANY} <${QOR_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command routing between machine controllers and computers")
set(CPACK_PACKAGE_DESCRIPTION
    "Embeddable components that carry short text commands between machine controllers (PLCs on serial
lines) and computers (TCP/IP) and keep a record of what passed: a layered config store, the serial
command protocol control, the TCP messenger control, event log and scheduler controls, with the
command-line tools to register and drive them and the messenger test program TPostrider.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${QOR_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QOR_WEB_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for the runtime for hosts, so that packages of programs linking it depend on qor.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/cpack-options.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Two packages, as Debian splits them: "qor" with the programs, the controls and the runtime for
# hosts (everything installed without a component), and "qor-dev" with what building a host needs:
# the runtime's link name, the headers, the CMake package and the pkg-config file (component "dev").
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified dev)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME qor)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_CONTROL_EXTRA ${scripts})
# (CPack puts the summary above each package's description.)
set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}
With the runtime for hosts (libqor-runtime.so.1), programs of your own embed the controls; the
package qor-dev has what building one needs.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME qor-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qor (= ${CPACK_PACKAGE_VERSION}), qt6-base-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "The development kit for programs that embed the Qor controls: the headers of the runtime for
hosts, the typed wrapper classes of the controls, the CMake package (find_package(Qor) gives
Qor::Runtime) and the pkg-config file qor-runtime.pc.")
include(CPack)
