# Fills the translation-matrix cache of the docking-run tests: every matrix to order 20 and 40 A,
# which serves the lower orders as well. Run once per build tree (a filled cache is kept) and again
# when the files' format changes: the mark names the format it was filled in, and make_tm rebuilds
# the files of an earlier format.
set(format "QOVCHK03 fnv1a64")
file(MAKE_DIRECTORY ${CACHE})
if(EXISTS ${CACHE}.complete)
  file(READ ${CACHE}.complete filled)
  if(filled STREQUAL format)
    return()
  endif()
endif()
file(WRITE ${CACHE}/../fill_dock_cache.mac "disc_cache 1\nmake_tm 20 40\nexit\n")
# The caller's other settings of the program (a log, data folders, the task count) are not the fill's.
set(unset QOV_LOG QOV_CACHE_DIR QOV_DATA QOV_PDB QOV_MACROS QOV_COLOURS QOV_STARTUP QOV_PIPES QOV_STRIDE QOV_CPUS QOV_SIMD
    QOV_MESSAGES QOV_STEREO QOV_MESSAGE_TIMEOUT QOV_MESSAGE_TOKEN)
list(TRANSFORM unset PREPEND --unset=)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QOV_ROOT=${ROOT} QOV_CACHE=${CACHE} ${unset}
          ${QOV} -noexec -e ${CACHE}/../fill_dock_cache.mac
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "Making all translation matrices to N=20, R=40" OR NOT EXISTS ${CACHE}/qov_h_40.dat
   OR NOT EXISTS ${CACHE}/qov_h_p90.dat)
  message(FATAL_ERROR "Filling the docking cache failed (${status}):\n${out}")
endif()
file(WRITE ${CACHE}.complete "${format}")
