# Makes the Debian package of the build tree BUILD_DIR into OUT_DIR with
# CPACK: the fixture of the installed-program test (tst_installed).
file(REMOVE_RECURSE ${OUT_DIR})
execute_process(
  COMMAND ${CPACK} -G DEB -B ${OUT_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
  RESULT_VARIABLE result
)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result})")
endif()
