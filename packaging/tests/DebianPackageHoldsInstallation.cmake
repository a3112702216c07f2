# Builds the Debian package from this build and checks that it holds what
# hosts and labs rely on, and that it depends on the system's libraries.

include(${CMAKE_CURRENT_LIST_DIR}/RunStep.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run("cpack" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages in ${WORK_DIR}: ${packages}")
endif()

run("dpkg-deb --contents" ${DPKG_DEB} --contents ${packages})
set(contents "${output}")
set(our_phidgets_layer)
if(PHIDGETS_LAYER)
  set(our_phidgets_layer ${LIBDIR}/libphidget21.so)
endif()
foreach(file ${our_phidgets_layer}
    ${PLUGINDIR}/libVexloCamera.so
    ${PLUGINDIR}/libVexloStepper.so
    ${LIBDIR}/libVexloDeviceCommon.so
    ${INCLUDEDIR}/vexlo/CameraApi.h
    ${INCLUDEDIR}/vexlo/StepperApi.h
    ${INCLUDEDIR}/vexlo/ConfigInfo.h
    ${LIBDIR}/cmake/Vexlo/VexloConfig.cmake
    ${LIBDIR}/cmake/Vexlo/VexloConfigVersion.cmake
    ${LIBDIR}/cmake/Vexlo/VexloTargets.cmake
    ${LIBDIR}/pkgconfig/vexlo.pc
    ${BINDIR}/vexlo-bench
    lib/udev/rules.d/60-vexlo.rules
    ${PYTHONDIR}/vexlo/__init__.py
    ${PYTHONDIR}/vexlo/__init__.pyi)
  if(NOT contents MATCHES " \\./usr/${file}\n")
    message(FATAL_ERROR "The package holds no /usr/${file}:\n${contents}")
  endif()
endforeach()
if(NOT contents MATCHES " \\./usr/${PYTHONDIR}/vexlo/_vexlo\\.[^/\n]+\\.so\n")
  message(FATAL_ERROR "The package holds no compiled module in /usr/${PYTHONDIR}/vexlo:\n${contents}")
endif()
string(REGEX MATCHALL "\\./usr/${INCLUDEDIR}/vexlo/[^\n]+" headers "${contents}")
list(SORT headers)
set(host_headers CameraApi.h ConfigInfo.h StepperApi.h)
list(TRANSFORM host_headers PREPEND ./usr/${INCLUDEDIR}/vexlo/)
if(NOT headers STREQUAL host_headers)
  message(FATAL_ERROR "The package's headers are ${headers}, the host interface is ${host_headers}")
endif()

run("dpkg-deb --field" ${DPKG_DEB} --field ${packages} Package Version Depends)
foreach(expected "Package: vexlo\n" "Version: ${VERSION}\n" "libc6" "libstdc\\+\\+6")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "The package's control fields lack ${expected} (dpkg-shlibdeps comes with dpkg-dev):\n${output}")
  endif()
endforeach()
