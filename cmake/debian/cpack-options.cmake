# Read by CPack when it makes the packages. The component libraries are plugins loaded by path and
# carry no SONAME on purpose; the shlibs file lists the one library that has one (the runtime for
# hosts), so CPack's remark on every component library is left out.
set(CMAKE_SUPPRESS_DEVELOPER_WARNINGS ON CACHE INTERNAL "")
