# Installs the build into a fresh prefix and uses it as a host project and a
# lab would, with nothing of the source or build tree: builds the installed
# example host against the installed CMake package, runs it on the installed
# example configuration, reads the pkg-config file, runs the installed bench and,
# given PYTHON_TESTS, the Python tests through the installed package, and checks
# the links of the installed manual; then does
# all of it again with the installed tree moved elsewhere as a whole.

include(${CMAKE_CURRENT_LIST_DIR}/RunStep.cmake)

function(expect_in text expected where)
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${where} does not show \"${expected}\":\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})

# The host project built in the folder host against the tree under prefix.
function(serve_host prefix host)
  set(camera_plugin ${prefix}/${PLUGINDIR}/libVexloCamera.so)
  set(stepper_plugin ${prefix}/${PLUGINDIR}/libVexloStepper.so)
  set(examples ${prefix}/${EXAMPLESDIR})

  run("Configuring the example host" ${CMAKE_COMMAND} -S ${examples}/host -B ${host} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    "-DCMAKE_CXX_FLAGS=${HOST_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_LINKER_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix})
  run("Building the example host" ${CMAKE_COMMAND} --build ${host})

  # On the simulated instrument installed with the examples.
  set(ENV{VEXLO_SIMULATION} ${examples}/instrument.json)
  run("The example host" ${host}/vexlo-example-host ${examples}/camera.cfg ${examples}/stepper.cfg)
  unset(ENV{VEXLO_SIMULATION})
  foreach(expected "loading ${camera_plugin}" "loading ${stepper_plugin}" "device library: VexloDeviceCommon"
          "Found LSC-3648M (SN: 13-1208-042)")
    expect_in("${output}" "${expected}" "The example host")
  endforeach()
  # A cell that saw no frame would read -1.
  if(NOT output MATCHES "cell 1: minimum [0-9]+ at [0-9]+, average [0-9]+\n")
    message(FATAL_ERROR "The example host read no frame into cell 1:\n${output}")
  endif()

  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  foreach(variable camera_plugin stepper_plugin)
    run("pkg-config --variable=${variable}" ${PKG_CONFIG} --variable=${variable} vexlo)
    string(STRIP "${output}" given)
    file(REAL_PATH "${given}" given)
    file(REAL_PATH "${${variable}}" installed)
    if(NOT given STREQUAL installed)
      message(FATAL_ERROR "pkg-config gives ${variable} ${given}, the installed plug-in is ${installed}")
    endif()
  endforeach()
  run("pkg-config --cflags" ${PKG_CONFIG} --cflags vexlo)
  string(REGEX REPLACE "^-I([^ \n]*).*" "\\1" include_dir "${output}")
  if(NOT EXISTS ${include_dir}/vexlo/CameraApi.h)
    message(FATAL_ERROR "pkg-config --cflags gives \"${output}\", which holds no vexlo/CameraApi.h")
  endif()

  run("The installed bench" ${prefix}/${BINDIR}/vexlo-bench demo)
  foreach(expected "camera plug-in ${camera_plugin}" "stepper plug-in ${stepper_plugin}"
          "simulated instrument ${examples}/instrument.json" "plots of the lines")
    expect_in("${output}" "${expected}" "The installed bench")
  endforeach()

  if(PYTHON_TESTS)
    set(ENV{PYTHONPATH} ${prefix}/${PYTHONDIR})
    set(ENV{PYTHONDONTWRITEBYTECODE} 1)
    set(ENV{VEXLO_EXAMPLES} ${examples})
    # The recordings the Python tests read are the installed bench's.
    set(ENV{VEXLO_BENCH} ${prefix}/${BINDIR}/vexlo-bench)
    run("The installed Python package" ${PYTHON} -c "import vexlo\nprint(*vexlo.plugin_paths(), vexlo.__file__)")
    foreach(expected "${camera_plugin} ${stepper_plugin} ${prefix}/${PYTHONDIR}/vexlo/__init__.py")
      expect_in("${output}" "${expected}" "The installed Python package")
    endforeach()
    run("The Python tests through the installed package" ${PYTHON} -m pytest -p no:cacheprovider -q
      --basetemp=${host}-pytest ${PYTHON_TESTS})
    unset(ENV{PYTHONPATH})
    unset(ENV{VEXLO_EXAMPLES})
    unset(ENV{VEXLO_BENCH})
  endif()
endfunction()

run("Installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
run("The installed manual's links" ${CMAKE_COMMAND} -DDIR=${WORK_DIR}/prefix/${DOCDIR}
  -P ${CMAKE_CURRENT_LIST_DIR}/ManualLinksResolve.cmake)
serve_host(${WORK_DIR}/prefix ${WORK_DIR}/host)
file(RENAME ${WORK_DIR}/prefix ${WORK_DIR}/moved)
serve_host(${WORK_DIR}/moved ${WORK_DIR}/host-moved)
