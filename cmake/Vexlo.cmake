# A plug-in is a module that exports exactly one factory function; everything
# else it contains stays local to it.
function(vexlo_add_plugin name factory)
  add_library(${name} MODULE ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${script} "{\n  global: ${factory};\n  local: *;\n};\n")
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${script})
  target_link_options(${name} PRIVATE "-Wl,--version-script=${script}" "-Wl,--no-undefined")
endfunction()

# One GoogleTest executable, registered test by test with CTest. LABELS names
# CTest labels for all of its tests (last): "threads" marks those that the thread
# sanitizer build runs.
function(vexlo_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT 120)
  if("threads" IN_LIST arg_LABELS)
    set_property(GLOBAL APPEND PROPERTY VEXLO_THREAD_TESTS ${name})
  endif()
  if(arg_LABELS)
    list(JOIN arg_LABELS "\\;" labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  # Thread-sanitized binaries run only under "setarch -R", which ctest is
  # given; so they list their tests when ctest runs, not when they are built.
  set(discovery)
  if(VEXLO_THREAD_SANITIZER)
    set(discovery DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${discovery} PROPERTIES ${properties})
endfunction()

# A Google Benchmark executable, collected in build/benchmarks.
function(vexlo_add_benchmark name)
  if(NOT VEXLO_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/benchmarks)
endfunction()

# A test that fails unless the plug-in's dynamic symbols are exactly its factory.
function(vexlo_add_export_check test target factory)
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}> -DEXPECTED=${factory}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()

# A GoogleTest executable of the plug-ins on the real transports against USB
# devices that umockdev emulates (VexloEmulatedUsb). umockdev works by
# preloading itself, so the test runs under its wrapper, as one process, and
# so do the programs it starts.
function(vexlo_add_emulated_usb_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS")
  find_program(UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE VexloEmulatedUsb VexloTestSupport GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE
    VEXLO_CAMERA_PLUGIN="$<TARGET_FILE:VexloCamera>"
    VEXLO_STEPPER_PLUGIN="$<TARGET_FILE:VexloStepper>")
  add_dependencies(${name} VexloCamera VexloStepper)
  add_test(NAME ${name} COMMAND ${UMOCKDEV_WRAPPER} $<TARGET_FILE:${name}>)
  if("threads" IN_LIST arg_LABELS)
    set_property(GLOBAL APPEND PROPERTY VEXLO_THREAD_TESTS ${name})
  endif()
  # The preloaded library comes ahead of the sanitizer runtime; umockdev and
  # GLib are not built for ThreadSanitizer, so what their own code does to
  # memory (its threads pass it through their queues) is not watched, while
  # our code on their threads is.
  set(labels usb-emulated ${arg_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0"
    ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=string_append: suppressions=${PROJECT_SOURCE_DIR}/platform/testing/usb/tsan-umockdev.supp")
endfunction()

# vexlo_include_folders(TARGET SCOPE FOLDER...): TARGET (and with PUBLIC or
# INTERFACE, whoever links it) includes headers of these folders of the tree,
# as "FOLDER/Header.h", and of no other. Each folder gets an include root of
# its own in the build tree that holds only a link to it, since the tree's
# root would let everything include everything.
function(vexlo_include_folders target scope)
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "vexlo_include_folders(${target}): no folder ${folder}")
    endif()
    string(REPLACE "/" "." root_name ${folder})
    set(root ${PROJECT_BINARY_DIR}/include-roots/${root_name})
    if(NOT IS_SYMLINK ${root}/${folder})
      get_filename_component(parent ${root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
  endforeach()
endfunction()

# The project's warnings on every target built in FOLDER and below, as errors
# with VEXLO_WERROR.
function(vexlo_add_warnings folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${VEXLO_WARNINGS})
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder ${subfolders})
    vexlo_add_warnings(${subfolder})
  endforeach()
endfunction()
