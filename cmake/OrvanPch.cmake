# Precompiled headers: the Qt, QCoro, nlohmann-json and standard headers nearly every file
# includes are parsed once per tree and loaded by each file, instead of parsed by each file.
# Three headers, each compiled once by one target and reused by every target compiled alike:
#
#   cmake/precompiled_core.h     app_core_base, and the data and server folders
#   cmake/precompiled_widgets.h  app_core_kit, and every folder that links Qt Widgets
#   cmake/precompiled_tests.h    the test programs and their batches
#
# A precompiled header is used only where the macros it looks at and the code-generation options
# are those it was made with; GCC says so otherwise (-Winvalid-pch, an error with warnings as
# errors), so a target that does not fit is seen at once. -DORVAN_PCH=OFF compiles without them
# (to check that every file includes what it uses). The compiler cache serves files compiled with
# a precompiled header with the sloppiness scripts/build-env.sh sets (pch_defines,time_macros).
option(ORVAN_PCH "Compile with precompiled headers" ON)

# orvan_pch(<target> <core|widgets>): the app folder <target> uses the precompiled header of its
# kind, made by the first folder of that kind.
function(orvan_pch target kind)
  if(NOT ORVAN_PCH)
    return()
  endif()
  get_property(host GLOBAL PROPERTY ORVAN_PCH_HOST_${kind})
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  else()
    target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/precompiled_${kind}.h)
    set_property(GLOBAL PROPERTY ORVAN_PCH_HOST_${kind} ${target})
  endif()
endfunction()

# The test programs' host: an object library of one small file that links what every test links.
# A program's files are compiled with -fPIE, but Qt asks for -fPIC after it, which cancels it: a
# program and a library are compiled alike here, so one header serves both.
function(orvan_test_pch_host)
  if(NOT ORVAN_PCH OR TARGET orvan_pch_tests)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/orvan_pch_host.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The host of the test programs' precompiled header.\n")
  add_library(orvan_pch_tests OBJECT ${source})
  target_link_libraries(orvan_pch_tests PRIVATE orvan_test_support app)
  set_target_properties(orvan_pch_tests PROPERTIES AUTOMOC OFF)
  target_precompile_headers(orvan_pch_tests PRIVATE ${CMAKE_SOURCE_DIR}/cmake/precompiled_tests.h)
endfunction()

# orvan_test_pch(<target>): a test program, or a batch of them, uses the tests' precompiled header.
# Its moc file (empty where the test includes its own .moc, as most do) is compiled without it:
# loading the header costs seconds, more than such a file.
function(orvan_test_pch target)
  if(ORVAN_PCH)
    target_precompile_headers(${target} REUSE_FROM orvan_pch_tests)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()
