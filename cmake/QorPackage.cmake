# What an installation holds besides the programs and components (which install themselves through
# qor_add_program and qor_add_component), and the Debian package made of it with CPack.

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QOR_INSTALL_DOCDIR})
# QorRelay's help page is installed once, where the program opens it (share/qor/help).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QOR_INSTALL_DOCDIR}/docs PATTERN QorRelay.html EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QOR_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)

# Each package's copyright (DEP-5) and changelog in its own doc folder, as Debian wants them; the
# changelog compressed without a time stamp, so that the same text gives the same file.
set(QOR_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(QOR_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${QOR_CHANGELOG_GZ}
  COMMAND gzip -n -9 -c ${QOR_DEBIAN_DIR}/changelog > ${QOR_CHANGELOG_GZ}
  DEPENDS ${QOR_DEBIAN_DIR}/changelog VERBATIM)
add_custom_target(qor_debian_changelog ALL DEPENDS ${QOR_CHANGELOG_GZ})
foreach(package_component IN ITEMS "qor:Unspecified" "libqor-runtime1:runtime" "qor-dev:dev")
  string(REPLACE ":" ";" pair "${package_component}")
  list(GET pair 0 package)
  list(GET pair 1 component)
  install(FILES ${QOR_DEBIAN_DIR}/copyright ${QOR_CHANGELOG_GZ}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# A manual page for every program, made by help2man from its --help and the sections of
# man/<program>.h2m (name, examples, files, environment), in share/man/man1.
set(QOR_MAN_PROGRAMS QorRelay TPostrider lcs qorregsvr qorinvoke qorversion postrider plcsim)
find_program(QOR_HELP2MAN help2man)
if(QOR_HELP2MAN)
  set(pages "")
  foreach(program IN LISTS QOR_MAN_PROGRAMS)
    set(include ${PROJECT_SOURCE_DIR}/man/${program}.h2m)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    # help2man reads the program's usage lines as its synopsis when they read "Usage:" and "  or:";
    # the programs write "usage:" and indent the further forms, so a wrapper of the program's name
    # turns the one into the other.
    set(wrapper ${CMAKE_BINARY_DIR}/man/bin/${program})
    set(QOR_MAN_PROGRAM ${program})
    set(QOR_MAN_PROGRAM_FILE "$<TARGET_FILE:${program}>")
    configure_file(${PROJECT_SOURCE_DIR}/man/usage-wrapper.sh.in ${CMAKE_BINARY_DIR}/man/${program}-wrapper.in @ONLY)
    file(GENERATE OUTPUT ${wrapper} INPUT ${CMAKE_BINARY_DIR}/man/${program}-wrapper.in
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 QOR_REGISTRY=${QOR_BUILD_REGISTRY}
              ${QOR_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
              --include=${include} --output=${page} ${wrapper}
      COMMAND gzip -n -9 -f ${page}
      DEPENDS ${program} ${include} VERBATIM)
    list(APPEND pages ${page}.gz)
  endforeach()
  add_custom_target(qor_man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man was not found: the programs' manual pages are not made (scripts/setup-deps.sh installs it)")
endif()

# The system's own places: QorRelay's service unit, the sysusers.d file that makes its user and an
# example settings file. Installed below /usr (the package) they go where systemd and Debian look
# (/lib/systemd/system, /usr/lib/sysusers.d, /etc/qor); below any other prefix to the same folders
# inside it, where nothing picks them up by itself.
set(QOR_SYSTEMD_UNITDIR /lib/systemd/system)
set(QOR_SYSUSERSDIR /usr/lib/sysusers.d)
set(QOR_PACKAGE_SYSUSERS_NAME qorrelay.conf)
set(QOR_PACKAGE_SYSUSERS ${QOR_SYSUSERSDIR}/${QOR_PACKAGE_SYSUSERS_NAME})
set(QOR_PACKAGE_CONFFILES /etc/qor/example.ini /etc/logrotate.d/qorrelay)
function(qor_install_system_file file system_dir prefix_dir rename)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(qor_dir \"${system_dir}\")
    else()
      set(qor_dir \"\${CMAKE_INSTALL_PREFIX}/${prefix_dir}\")
    endif()
    file(INSTALL DESTINATION \"\${qor_dir}\" TYPE FILE RENAME \"${rename}\" FILES \"${file}\")")
endfunction()
qor_install_system_file(${PROJECT_SOURCE_DIR}/examples/systemd/qorrelay@.service ${QOR_SYSTEMD_UNITDIR}
                        lib/systemd/system qorrelay@.service)
qor_install_system_file(${QOR_DEBIAN_DIR}/qorrelay.sysusers ${QOR_SYSUSERSDIR} lib/sysusers.d ${QOR_PACKAGE_SYSUSERS_NAME})
qor_install_system_file(${PROJECT_SOURCE_DIR}/examples/systemd/example.ini /etc/qor etc/qor example.ini)
qor_install_system_file(${PROJECT_SOURCE_DIR}/examples/systemd/qorrelay.logrotate /etc/logrotate.d etc/logrotate.d
                        qorrelay)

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

# /etc/qor/example.ini and the log files' rotation are the administrator's to change: dpkg keeps
# changes over upgrades.
list(JOIN QOR_PACKAGE_CONFFILES "\n" conffiles)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${conffiles}\n")
set(scripts ${CMAKE_BINARY_DIR}/debian/conffiles)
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
# Each package's description starts with its own summary line (so CPack's common summary is left
# unset), and its lines stay within 80 columns, as Debian wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "command routing between machine controllers and computers
Embeddable components that carry short text commands between machine
controllers (PLCs on serial lines) and computers (TCP/IP) and keep a record of
what passed: a layered config store, the serial command protocol control, the
TCP messenger control, event log and scheduler controls, the command router
QorRelay with its systemd service, the command-line tools to register and drive
the controls, and the messenger test program TPostrider.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${QOR_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian revision 1 of the product version (the changelog's first line names it too).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QOR_WEB_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for the runtime for hosts, so that packages of programs linking it depend on
# libqor-runtime1; the other libraries are plugins without a SONAME and get none.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/cpack-options.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Three packages, as Debian splits them: "qor" with the programs, the controls, the service and its
# files (everything installed without a component); "libqor-runtime1", the runtime every program,
# control and host links, named after its SONAME (component "runtime"); and "qor-dev" with what building a host needs: the
# runtime's link name, the headers, the CMake package and the pkg-config file (component "dev").
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified runtime dev)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME qor)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_CONTROL_EXTRA ${scripts})
# The programs and controls link the runtime built beside them, so "qor" takes libqor-runtime1 of its
# own version; dpkg-shlibdeps finds the library in the build, where no package names it yet. The
# service's user is made by systemd-sysusers (or useradd) and put in the group dialout.
get_target_property(QOR_RUNTIME_BUILD_DIR qor-runtime BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QOR_RUNTIME_BUILD_DIR})
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS
    "libqor-runtime1 (= ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), systemd | passwd")
set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}
.
Programs of your own embed the controls with the runtime for hosts
(libqor-runtime1); the package qor-dev has what building one needs.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqor-runtime1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The runtime lies in the linker's path: ldconfig runs after the package comes and goes.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/runtime-without-ldconfig-scripts.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "runtime for hosts of the Qor controls
The shared library libqor-runtime.so.1 that the Qor programs and controls and
programs embedding the controls link: creating a control by its ProgID or
class identifier through the machine's registry, calling its members by name
or DISPID, values, events and the control's window. The controls themselves
come with the package qor.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME qor-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libqor-runtime1 (= ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), qt6-base-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "development kit for programs embedding the Qor controls
The headers of the runtime for hosts, the typed wrapper classes of the
controls, the CMake package (find_package(Qor) gives Qor::Runtime) and the
pkg-config file qor-runtime.pc.")
include(CPack)
