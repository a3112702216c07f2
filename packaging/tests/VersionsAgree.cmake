# Every place that names the project's version names VERSION, the project's
# own: the Debian packages (CPack's configuration), the bench's --version,
# GetConfigInfo of the device-access library, the Python package's
# __version__ (when PYTHON_PATH is set) and the pkg-config file.
include(${CMAKE_CURRENT_LIST_DIR}/RunStep.cmake)

set(mismatches)
# expect(WHERE GIVEN): notes GIVEN when it is not VERSION.
macro(expect where given)
  if(NOT "${given}" STREQUAL "${VERSION}")
    list(APPEND mismatches "${where} gives \"${given}\"")
  endif()
endmacro()

include(${CPACK_CONFIG})
expect("The Debian packages (${CPACK_CONFIG})" "${CPACK_PACKAGE_VERSION}")

run("vexlo-bench --version" ${BENCH} --version)
string(REGEX REPLACE "^vexlo-bench ([^\n]*)\n?$" "\\1" bench "${output}")
expect("vexlo-bench --version" "${bench}")

run("vexlo-bench camera info" ${BENCH} --simulate ${EXAMPLES}/instrument.json --config ${EXAMPLES} camera info)
if(NOT output MATCHES "\\(VexloDeviceCommon ([^ ]+) \\(XML configuration\\)")
  message(FATAL_ERROR "vexlo-bench camera info names no library version:\n${output}")
endif()
expect("GetConfigInfo" "${CMAKE_MATCH_1}")

if(PYTHON_PATH)
  run("vexlo.__version__" ${CMAKE_COMMAND} -E env PYTHONPATH=${PYTHON_PATH} PYTHONDONTWRITEBYTECODE=1
      ${PYTHON} -c "print(__import__('vexlo').__version__)")
  string(STRIP "${output}" python)
  expect("vexlo.__version__" "${python}")
endif()

run("pkg-config --modversion" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PKGCONFIG_DIR}
    ${PKG_CONFIG} --modversion vexlo)
string(STRIP "${output}" pkgconfig)
expect("pkg-config --modversion vexlo" "${pkgconfig}")

if(mismatches)
  list(JOIN mismatches "\n  " text)
  message(FATAL_ERROR "The project's version is ${VERSION}, but\n  ${text}")
endif()
