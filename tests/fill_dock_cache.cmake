# Fills the translation-matrix cache of the docking-run tests: every matrix to order ORDER and RANGE
# A (20 and 40 unless given), which serves the lower orders as well. Run once per build tree (a
# filled cache is kept) and again when the files' format or the orders change: the mark names the
# format and orders it was filled in, and make_tm rebuilds the files of an earlier format.
if(NOT DEFINED ORDER)
  set(ORDER 20)
endif()
if(NOT DEFINED RANGE)
  set(RANGE 40)
endif()
set(format "QOVCHK03 fnv1a64")
if(NOT ORDER EQUAL 20 OR NOT RANGE EQUAL 40)
  string(APPEND format " N=${ORDER} R=${RANGE}")
endif()
file(MAKE_DIRECTORY ${CACHE})
if(EXISTS ${CACHE}.complete)
  file(READ ${CACHE}.complete filled)
  if(filled STREQUAL format)
    return()
  endif()
endif()
file(WRITE ${CACHE}.mac "disc_cache 1\nmake_tm ${ORDER} ${RANGE}\nexit\n")
# The caller's other settings of the program (a log, data folders, the task count) are not the fill's.
set(unset QOV_LOG QOV_CACHE_DIR QOV_DATA QOV_PDB QOV_MACROS QOV_COLOURS QOV_STARTUP QOV_PIPES QOV_STRIDE QOV_CPUS QOV_SIMD
    QOV_MESSAGES QOV_STEREO QOV_MESSAGE_TIMEOUT QOV_MESSAGE_TOKEN)
list(TRANSFORM unset PREPEND --unset=)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QOV_ROOT=${ROOT} QOV_CACHE=${CACHE} ${unset}
          ${QOV} -noexec -e ${CACHE}.mac
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "Making all translation matrices to N=${ORDER}, R=${RANGE}"
   OR NOT EXISTS ${CACHE}/qov_h_${RANGE}.dat
   OR NOT EXISTS ${CACHE}/qov_h_p90.dat)
  message(FATAL_ERROR "Filling the docking cache failed (${status}):\n${out}")
endif()
file(WRITE ${CACHE}.complete "${format}")
