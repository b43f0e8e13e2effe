# Builds the probe targets: each *_allowed one must build, each *_refused one must fail.
# Run as cmake -DBUILD_DIR=<build> -DALLOWED=<targets> -DREFUSED=<targets> -P build_probes.cmake
# Lists come comma-separated (a semicolon does not survive the test command line).
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
string(REPLACE "," ";" REFUSED "${REFUSED}")
set(failures "")
foreach(target ${ALLOWED})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(APPEND failures "${target} should build but failed:\n${out}")
  endif()
endforeach()
foreach(target ${REFUSED})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    list(APPEND failures "${target} built, but its folder may not use what it includes")
  elseif(NOT out MATCHES "No such file or directory")
    # Refused for another reason than a missing header: the probe itself is broken.
    list(APPEND failures "${target} failed, but not for a header its folder cannot see:\n${out}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "layering probes: allowed ${ALLOWED}; refused ${REFUSED}")
