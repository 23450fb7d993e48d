# Runs zorvane-render --info (text and JSON) on the fixture movies and checks
# the output and exit codes.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${FIXTURE}" "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fixture writer failed: ${rc}")
endif()

function(expect_contains text needle)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${needle}' in:\n${text}")
  endif()
endfunction()

execute_process(COMMAND "${TOOL}" --info "${WORK}/movie.swf" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--info failed (${rc}): ${err}")
endif()
foreach(needle "signature:       CWS" "version:         7" "stage:           320 x 240 px" "frame rate:      12.5"
               "frame count:     3" "DefineShape3                 1" "DefineSprite                 1"
               "PlaceObject2                 2" "ShowFrame                    5" "End                          2")
  expect_contains("${out}" "${needle}")
endforeach()

execute_process(COMMAND "${TOOL}" --info --json "${WORK}/movie.swf" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--info --json failed (${rc})")
endif()
string(JSON sig GET "${out}" signature)
string(JSON version GET "${out}" version)
string(JSON width GET "${out}" width)
string(JSON frames GET "${out}" frame_count)
string(JSON shows GET "${out}" tags ShowFrame)
string(JSON length GET "${out}" declared_length)
if(NOT sig STREQUAL "CWS" OR NOT version EQUAL 7 OR NOT width EQUAL 320 OR NOT frames EQUAL 3 OR NOT shows EQUAL 5
   OR length LESS 50)
  message(FATAL_ERROR "unexpected JSON:\n${out}")
endif()

foreach(bad not.swf cut.swf missing.swf)
  execute_process(COMMAND "${TOOL}" --info "${WORK}/${bad}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines n)
  if(NOT rc EQUAL 1 OR NOT n EQUAL 1 OR NOT out STREQUAL "")
    message(FATAL_ERROR "${bad}: expected one line on stderr and exit 1, got ${rc}: '${err}' / '${out}'")
  endif()
endforeach()
