# Runs zorvane-render --audio on the corpus's ADPCM movie: the file holds
# exactly the frames run (10 fps: 4410 stereo frames of 4 bytes each), the
# sound of frame 1 is in it, the sound has ended by frame 5; a file that can't
# be written fails the run.
if(NOT EXISTS "${MOVIE}")
  message("corpus movie not found: ${MOVIE}")
  cmake_language(EXIT 77)
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${TOOL}" --frames 5 --out "${WORK}" --audio "${WORK}/out.raw" "${MOVIE}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--audio failed (${rc}): ${err}")
endif()
file(SIZE "${WORK}/out.raw" size)
if(NOT size EQUAL 88200)
  message(FATAL_ERROR "expected 5 frames of audio (88200 bytes), got ${size}")
endif()
file(READ "${WORK}/out.raw" first HEX LIMIT 17640)
if(first MATCHES "^0*$")
  message(FATAL_ERROR "frame 1 is silent")
endif()
file(READ "${WORK}/out.raw" last HEX OFFSET 70560)
if(NOT last MATCHES "^0*$")
  message(FATAL_ERROR "frame 5 should be silent: the sound lasts 0.3 s")
endif()

execute_process(COMMAND "${TOOL}" --frames 1 --out "${WORK}" --audio "${WORK}/no/such/dir/out.raw" "${MOVIE}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "cannot write")
  message(FATAL_ERROR "an unwritable --audio file must fail with a message (${rc}): ${err}")
endif()
