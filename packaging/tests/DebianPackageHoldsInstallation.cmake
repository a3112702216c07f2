# Builds the Debian packages from this build and checks that they hold what
# hosts and labs rely on, split into the runtime and the development package:
# versioned libraries in the multiarch folder, our Phidgets layer only beside
# the plug-ins that find it by their run path, the control files, and the
# dependencies on the system's libraries.

include(${CMAKE_CURRENT_LIST_DIR}/RunStep.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run("cpack" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB packages ${WORK_DIR}/*.deb)
set(runtime ${WORK_DIR}/vexlo_${VERSION}_${ARCHITECTURE}.deb)
set(dev ${WORK_DIR}/vexlo-dev_${VERSION}_${ARCHITECTURE}.deb)
list(SORT packages)
if(NOT packages STREQUAL "${dev};${runtime}")
  message(FATAL_ERROR "cpack made ${packages}, not the packages ${runtime} and ${dev}")
endif()

# expect_files(PACKAGE CONTENTS PRESENT|ABSENT FILE...), FILE under /usr
function(expect_files package contents presence)
  foreach(file ${ARGN})
    string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${file}")
    if(contents MATCHES " \\./usr/${pattern}( -> [^\n]*)?\n")
      set(held ON)
    else()
      set(held OFF)
    endif()
    if(presence STREQUAL "PRESENT" AND NOT held)
      message(FATAL_ERROR "${package} holds no /usr/${file}:\n${contents}")
    elseif(presence STREQUAL "ABSENT" AND held)
      message(FATAL_ERROR "${package} holds /usr/${file}, which belongs elsewhere:\n${contents}")
    endif()
  endforeach()
endfunction()

set(phidgets_layer)
if(PHIDGETS_LAYER)
  set(phidgets_layer ${PLUGINDIR}/libphidget21.so.0)
endif()
set(runtime_files ${phidgets_layer}
  ${PLUGINDIR}/libVexloCamera.so
  ${PLUGINDIR}/libVexloStepper.so
  ${LIBDIR}/libVexloDeviceCommon.so.1
  ${LIBDIR}/libVexloDeviceCommon.so.${VERSION}
  ${BINDIR}/vexlo-bench
  lib/udev/rules.d/60-vexlo.rules)
# The Python package, in a build that makes it (VEXLO_PYTHON).
if(PYTHONDIR)
  list(APPEND runtime_files ${PYTHONDIR}/vexlo/__init__.py ${PYTHONDIR}/vexlo/__init__.pyi)
endif()
set(dev_files
  ${LIBDIR}/libVexloDeviceCommon.so
  ${INCLUDEDIR}/vexlo/CameraApi.h
  ${INCLUDEDIR}/vexlo/StepperApi.h
  ${INCLUDEDIR}/vexlo/ConfigInfo.h
  ${LIBDIR}/cmake/Vexlo/VexloConfig.cmake
  ${LIBDIR}/cmake/Vexlo/VexloConfigVersion.cmake
  ${LIBDIR}/cmake/Vexlo/VexloTargets.cmake
  ${LIBDIR}/pkgconfig/vexlo.pc)

run("dpkg-deb --contents" ${DPKG_DEB} --contents ${runtime})
set(runtime_contents "${output}")
expect_files(vexlo "${runtime_contents}" PRESENT ${runtime_files})
expect_files(vexlo "${runtime_contents}" ABSENT ${dev_files})
if(PYTHONDIR AND NOT runtime_contents MATCHES " \\./usr/${PYTHONDIR}/vexlo/_vexlo\\.[^/\n]+\\.so\n")
  message(FATAL_ERROR "vexlo holds no compiled module in /usr/${PYTHONDIR}/vexlo:\n${runtime_contents}")
endif()
run("dpkg-deb --contents" ${DPKG_DEB} --contents ${dev})
set(dev_contents "${output}")
expect_files(vexlo-dev "${dev_contents}" PRESENT ${dev_files})
expect_files(vexlo-dev "${dev_contents}" ABSENT ${runtime_files})

# The maker's library name nowhere but beside the plug-ins.
string(REGEX MATCHALL "\\./[^ \n]*libphidget21[^ \n]*" phidgets "${runtime_contents}${dev_contents}")
foreach(file ${phidgets})
  if(NOT file MATCHES "^\\./usr/${PLUGINDIR}/libphidget21")
    message(FATAL_ERROR "A package holds ${file}, outside /usr/${PLUGINDIR}/")
  endif()
endforeach()

string(REGEX MATCHALL "\\./usr/${INCLUDEDIR}/vexlo/[^\n]+" headers "${dev_contents}")
list(SORT headers)
set(host_headers CameraApi.h ConfigInfo.h StepperApi.h)
list(TRANSFORM host_headers PREPEND ./usr/${INCLUDEDIR}/vexlo/)
if(NOT headers STREQUAL host_headers)
  message(FATAL_ERROR "The package's headers are ${headers}, the host interface is ${host_headers}")
endif()

# dpkg-deb --info: the control fields and the control files.
run("dpkg-deb --info" ${DPKG_DEB} --info ${runtime})
foreach(expected " Package: vexlo\n" " Version: ${VERSION}\n" "libc6" "libstdc\\+\\+6" " postinst[ \n]"
        " triggers[ \n]" " shlibs[ \n]")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "vexlo's control lacks ${expected} (dpkg-shlibdeps comes with dpkg-dev):\n${output}")
  endif()
endforeach()
run("dpkg-deb --info" ${DPKG_DEB} --info ${runtime} shlibs)
if(NOT output STREQUAL "libVexloDeviceCommon 1 vexlo (>= ${VERSION})\n")
  message(FATAL_ERROR "vexlo's shlibs file is \"${output}\"")
endif()
run("dpkg-deb --info" ${DPKG_DEB} --info ${runtime} postinst)
if(NOT output MATCHES "udevadm control --reload-rules")
  message(FATAL_ERROR "vexlo's postinst reloads no udev rules:\n${output}")
endif()
run("dpkg-deb --info" ${DPKG_DEB} --info ${dev})
foreach(expected " Package: vexlo-dev\n" "Depends: vexlo \\(= ${VERSION}\\)")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "vexlo-dev's control lacks ${expected}:\n${output}")
  endif()
endforeach()

# The libraries as the dynamic loader sees them: the SONAME, and the stepper
# plug-in's run path to our Phidgets layer.
set(unpacked ${WORK_DIR}/unpacked)
run("dpkg-deb --extract" ${DPKG_DEB} --extract ${runtime} ${unpacked})
run("readelf" ${READELF} --dynamic ${unpacked}/usr/${LIBDIR}/libVexloDeviceCommon.so.${VERSION})
if(NOT output MATCHES "\\(SONAME\\)[^\n]*\\[libVexloDeviceCommon\\.so\\.1\\]")
  message(FATAL_ERROR "libVexloDeviceCommon has not the SONAME libVexloDeviceCommon.so.1:\n${output}")
endif()
run("readelf" ${READELF} --dynamic ${unpacked}/usr/${PLUGINDIR}/libVexloStepper.so)
if(PHIDGETS_LAYER AND NOT output MATCHES "\\(RUNPATH\\)[^\n]*\\[([^]]*:)?\\$ORIGIN(:[^]]*)?\\]")
  message(FATAL_ERROR "The stepper plug-in's run path does not hold its own folder:\n${output}")
endif()
