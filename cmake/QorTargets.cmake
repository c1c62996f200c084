# Common settings for every target of the project.

# Warnings as errors for our own code only; third-party headers come in as system includes.
function(qor_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror)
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
function(qor_add_test_suite target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  qor_target_defaults(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                  ENVIRONMENT_MODIFICATION "QOR_REGISTRY=set:${QOR_BUILD_REGISTRY}")
endfunction()

# The registry file the build registers its component libraries in; tests and tools of the build
# tree use it through QOR_REGISTRY.
set(QOR_BUILD_REGISTRY "${CMAKE_BINARY_DIR}/registry.reg")

# A component library (lib<name>.so) with its entry points, registered in the build's registry
# after every link.
function(qor_add_component target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  if(NOT QOR_FUZZ AND NOT QOR_SANITIZE)
    # Sanitizer runtimes come with the executable, so only plain builds can insist on this.
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  qor_target_defaults(${target})
  add_dependencies(${target} qorregsvr)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env QOR_REGISTRY=${QOR_BUILD_REGISTRY} $<TARGET_FILE:qorregsvr> -s $<TARGET_FILE:${target}>
    COMMENT "Registering ${target} in ${QOR_BUILD_REGISTRY}")
  set_property(GLOBAL APPEND PROPERTY QOR_COMPONENTS ${target})
endfunction()
