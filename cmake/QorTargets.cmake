# Common settings for every target of the project.

# Where an installation puts things (GNUInstallDirs: bin/, share/, var/ below the prefix; /var for /usr).
# On Debian the runtime for hosts and what builds against it (CMake package, pkg-config file) go to the
# multiarch folder lib/<triplet>, whatever the prefix: the linker searches it below /usr and /usr/local
# alike. The component libraries are the programs' private plugins, loaded by path: lib/qor.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (lib/<multiarch>)")
endif()
include(GNUInstallDirs)
set(QOR_INSTALL_COMPONENTDIR "lib/qor" CACHE PATH "The component libraries, below the prefix")
set(QOR_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/qor")
set(QOR_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/qor")
# Installed programs and components find the runtime (libqor-runtime.so.1) by a path relative to
# where they lie themselves ($ORIGIN), so an installation works below any prefix, moved too; below
# /usr the path leads to the folder the loader searches anyway.
file(RELATIVE_PATH qor_bin_to_lib "/p/${CMAKE_INSTALL_BINDIR}" "/p/${CMAKE_INSTALL_LIBDIR}")
file(RELATIVE_PATH qor_component_to_lib "/p/${QOR_INSTALL_COMPONENTDIR}" "/p/${CMAKE_INSTALL_LIBDIR}")
set(QOR_PROGRAM_RPATH "$ORIGIN/${qor_bin_to_lib}")
set(QOR_COMPONENT_RPATH "$ORIGIN/${qor_component_to_lib}")

# Under the sanitizers every executable carries the leak suppressions of scripts/lsan.supp (leaks of
# system libraries, never ours) compiled in, so a test or program reports the same however it is run:
# through make, ctest by hand or on its own. LSAN_OPTIONS=suppressions=... still adds to them.
if(QOR_SANITIZE OR QOR_FUZZ)
  set(QOR_LSAN_SUPP "${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QOR_LSAN_SUPP}")
  file(STRINGS "${QOR_LSAN_SUPP}" qor_lsan_lines REGEX "^[a-z_]+:")
  set(qor_lsan_text "")
  foreach(line IN LISTS qor_lsan_lines)
    string(APPEND qor_lsan_text "${line}\\n")
  endforeach()
  set(QOR_LSAN_SOURCE "${CMAKE_BINARY_DIR}/generated/lsan_suppressions.cpp")
  file(CONFIGURE OUTPUT "${QOR_LSAN_SOURCE}" CONTENT
"// Generated from scripts/lsan.supp when the build is configured.
extern \"C\" __attribute__((visibility(\"default\"), used)) const char* __lsan_default_suppressions();
extern \"C\" const char* __lsan_default_suppressions() { return \"${qor_lsan_text}\"; }
" @ONLY)
endif()

# Every binary is built with Debian's hardening flags, as dpkg-buildflags gives them with
# hardening=+all (FORTIFY_SOURCE, the stack protector, format checks, full RELRO and BIND_NOW), so the
# package holds what a Debian build would; optimisation and debug information stay the build type's.
# FORTIFY needs an optimising build. Sanitizer and fuzz builds bring their own instrumentation.
if(NOT QOR_SANITIZE AND NOT QOR_FUZZ)
  find_program(QOR_DPKG_BUILDFLAGS dpkg-buildflags)
  set(qor_hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(qor_hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(qor_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  if(QOR_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${QOR_DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
      if(status EQUAL 0)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-f(file|debug|macro)-prefix-map=.*)$")
        set(qor_hardening_${kind} ${flags})
      endif()
    endforeach()
  endif()
  set(qor_optimising $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  foreach(flag IN LISTS qor_hardening_CPPFLAGS qor_hardening_CXXFLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<${qor_optimising}:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(${qor_hardening_LDFLAGS})
endif()

# Installing with --strip (as CPack does for the package) also drops the .comment and .note sections,
# as Debian's dh_strip does: the compiler's name in every binary, which nothing reads.
if(CMAKE_STRIP AND NOT QOR_SANITIZE AND NOT QOR_FUZZ)
  set(qor_strip "${CMAKE_BINARY_DIR}/strip-for-install")
  file(WRITE "${qor_strip}" "#!/bin/sh\nexec \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"$@\"\n")
  file(CHMOD "${qor_strip}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_STRIP "${qor_strip}")
endif()

# Warnings as errors for our own code only; third-party headers come in as system includes.
function(qor_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror)
  get_target_property(type ${target} TYPE)
  if((QOR_SANITIZE OR QOR_FUZZ) AND type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE "${QOR_LSAN_SOURCE}")
  endif()
  if(QOR_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(QOR_FUZZ)
    # Everything linked into a fuzz target carries coverage for libFuzzer.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# A static library of the project (src/<folder>).
function(qor_add_static_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS})
  qor_target_defaults(${target})
endfunction()

# One GoogleTest executable per tests/<folder>, registered with CTest case by case.
#   qor_add_test_suite(target SOURCES ... LIBS ... [COMPONENTS lib ...] [TOOLS prog ...])
# COMPONENTS are component libraries the suite loads through the build's registry, TOOLS programs it
# runs; each is built before the suite, and its path reaches the code as <NAME>_LIBRARY or <NAME>_TOOL
# (upper case: QORLcs gives QORLCS_LIBRARY, lcs gives LCS_TOOL). EXAMPLES_DIR names examples/.
function(qor_add_test_suite target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;COMPONENTS;TOOLS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The version every binary of the build carries, for the tests of what shows it.
  target_compile_definitions(${target} PRIVATE EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
                                               QOR_VERSION_TEXT="${QOR_PRODUCT_VERSION}")
  foreach(component IN LISTS ARG_COMPONENTS)
    string(TOUPPER "${component}" name)
    target_compile_definitions(${target} PRIVATE ${name}_LIBRARY="$<TARGET_FILE:${component}>")
    add_dependencies(${target} ${component})
  endforeach()
  foreach(tool IN LISTS ARG_TOOLS)
    string(TOUPPER "${tool}" name)
    target_compile_definitions(${target} PRIVATE ${name}_TOOL="$<TARGET_FILE:${tool}>")
    add_dependencies(${target} ${tool})
  endforeach()
  qor_target_defaults(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                  ENVIRONMENT_MODIFICATION "QOR_REGISTRY=set:${QOR_BUILD_REGISTRY}")
endfunction()

# The registry file the build registers its component libraries in; tests and tools of the build
# tree use it through QOR_REGISTRY.
set(QOR_BUILD_REGISTRY "${CMAKE_BINARY_DIR}/registry.reg")

# A component library (lib<name>.so) with its entry points, registered in the build's registry
# after every link, and installed in lib/qor/ (TEST_ONLY: a component of the tests, not installed).
function(qor_add_component target)
  cmake_parse_arguments(ARG "TEST_ONLY" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${QOR_COMPONENT_RPATH}")
  if(NOT QOR_FUZZ AND NOT QOR_SANITIZE)
    # Sanitizer runtimes come with the executable, so only plain builds can insist on this.
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  qor_target_defaults(${target})
  if(QOR_FUZZ)
    return()  # fuzz builds link component code into fuzz targets only; nothing to register
  endif()
  add_dependencies(${target} qorregsvr)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env QOR_REGISTRY=${QOR_BUILD_REGISTRY} $<TARGET_FILE:qorregsvr> -s $<TARGET_FILE:${target}>
    COMMENT "Registering ${target} in ${QOR_BUILD_REGISTRY}")
  set_property(GLOBAL APPEND PROPERTY QOR_COMPONENTS ${target})
  if(NOT ARG_TEST_ONLY)
    install(TARGETS ${target} LIBRARY DESTINATION ${QOR_INSTALL_COMPONENTDIR})
    set_property(GLOBAL APPEND PROPERTY QOR_INSTALLED_COMPONENTS ${target})
    set_property(GLOBAL APPEND PROPERTY QOR_INSTALLED_TARGETS ${target})
  endif()
endfunction()

# A program of the product, installed in bin/.
#   qor_add_program(target SOURCES ... [LIBS ...])
function(qor_add_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${QOR_PROGRAM_RPATH}")
  qor_target_defaults(${target})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY QOR_INSTALLED_TARGETS ${target})
endfunction()

# Data files that installed programs and components read (message files, help pages), installed in
# share/qor/[SUBDIR]; code finds them through platform::InstallDataDir().
#   qor_install_data(FILES ... [SUBDIR name])
function(qor_install_data)
  cmake_parse_arguments(ARG "" "SUBDIR" "FILES" ${ARGN})
  install(FILES ${ARG_FILES} DESTINATION ${QOR_INSTALL_DATADIR}/${ARG_SUBDIR})
endfunction()

# Installing registers every installed component in the machine's registry of the prefix installed
# to, so that the installed programs find them with no environment set. A staged install (DESTDIR,
# as CPack makes one) registers nothing: the package's own scripts register on the machine it lands on.
function(qor_install_registration)
  get_property(components GLOBAL PROPERTY QOR_INSTALLED_COMPONENTS)
  set(libraries "")
  foreach(component IN LISTS components)
    string(APPEND libraries " \"\${CMAKE_INSTALL_PREFIX}/${QOR_INSTALL_COMPONENTDIR}/$<TARGET_FILE_NAME:${component}>\"")
  endforeach()
  set(qorregsvr "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qorregsvr")
  install(CODE "
    if(NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
      message(STATUS \"Staged install: the components are registered where the tree is installed\")
    else()
      execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env --unset=QOR_REGISTRY --unset=QOR_MACHINE_REGISTRY
                              \"${qorregsvr}\" --machine ${libraries} RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"Registering the installed components failed\")
      endif()
    endif()")
endfunction()
if(NOT QOR_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qor_install_registration)
endif()

# Version information of every binary: a block embedded in the ELF section ".qor_version".
#   qor_version_block(target DESCRIPTION "..." [DESCRIPTION_NO "..."] [PRODUCT_NAME "..."]
#                     [FLAGS n] [COMMENTS "..."])
# English (1033) texts always; Norwegian (1044) too when DESCRIPTION_NO is given. Every binary
# carries the one version of the project (project() above), as file and product version alike: the
# Debian package, the manual pages, --version, the about boxes, GetStatus and the metrics page all
# show it, so an upgrade shows everywhere.
string(TIMESTAMP QOR_BUILD_DATE "%Y-%m-%d" UTC)
set(QOR_PRODUCT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(QOR_COMPANY "Qor Automation")
set(QOR_COPYRIGHT "Copyright (C) 2026 Qor Automation")
set(QOR_WEB_ADDRESS "https://www.qor-automation.example")
set(QOR_EMAIL "support@qor-automation.example")

function(qor_version_block target)
  cmake_parse_arguments(ARG "" "DESCRIPTION;DESCRIPTION_NO;PRODUCT_NAME;FLAGS;COMMENTS" "" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qor_version_block(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS} "
                        "(every binary carries the project's version)")
  endif()
  set(ARG_VERSION "${QOR_PRODUCT_VERSION}")
  set(ARG_PRODUCT_VERSION "${QOR_PRODUCT_VERSION}")
  if(NOT ARG_PRODUCT_NAME)
    set(ARG_PRODUCT_NAME "Qor")
  endif()
  if(NOT ARG_FLAGS)
    set(ARG_FLAGS 0)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(file_name "lib${target}.so")
  else()
    set(file_name "${target}")
  endif()
  set(block "QORVER 1\nFileVersion ${ARG_VERSION}\nProductVersion ${ARG_PRODUCT_VERSION}\nFileFlags ${ARG_FLAGS}\n")
  set(languages 1033)
  if(ARG_DESCRIPTION_NO)
    list(APPEND languages 1044)
  endif()
  foreach(lang IN LISTS languages)
    string(APPEND block "Translation ${lang} 1252\n")
  endforeach()
  foreach(lang IN LISTS languages)
    set(description "${ARG_DESCRIPTION}")
    if(lang EQUAL 1044)
      set(description "${ARG_DESCRIPTION_NO}")
    endif()
    set(p "String ${lang} 1252")
    string(APPEND block
      "${p} CompanyName ${QOR_COMPANY}\n${p} FileDescription ${description}\n${p} FileVersion ${ARG_VERSION}\n"
      "${p} InternalName ${target}\n${p} LegalCopyright ${QOR_COPYRIGHT}\n${p} OriginalFilename ${file_name}\n"
      "${p} ProductName ${ARG_PRODUCT_NAME}\n${p} ProductVersion ${ARG_PRODUCT_VERSION}\n"
      "${p} Date ${QOR_BUILD_DATE}\n${p} Project ${PROJECT_NAME}\n${p} WebAddress ${QOR_WEB_ADDRESS}\n"
      "${p} EMail ${QOR_EMAIL}\n")
    if(ARG_COMMENTS)
      string(APPEND block "${p} Comments ${ARG_COMMENTS}\n")
    endif()
  endforeach()
  # As a C string literal.
  string(REPLACE "\\" "\\\\" literal "${block}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  string(REPLACE "\n" "\\n\"\n\"" literal "${literal}")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp")
  file(GENERATE OUTPUT "${source}" CONTENT
"// Generated by qor_version_block: the version information of ${target}.
static const char kQorVersionBlock[] __attribute__((section(\".qor_version\"), used)) =
\"${literal}\";
")
  target_sources(${target} PRIVATE "${source}")
endfunction()
