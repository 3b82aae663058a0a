# cmake -DCHECK=<ScreenIncludes.cmake> -DWORK=<scratch folder> -P ScreenIncludesTest.cmake
# Lays out a ViewControllers/ tree (the shell's headers at the top, Services/, views/ and two
# families) whose files each hold one include, runs the check over one family, and compares
# what it refuses with the table below.
cmake_minimum_required(VERSION 3.25)
set(root ${WORK}/ViewControllers)
file(REMOVE_RECURSE ${WORK})
foreach(f AppDelegate.h RootViewController.h ZRScreenWiring.h Services/ZRShell.h views/ZRCreator.h
          camera/ZRCameraViewController.h collage/ZRCollageComposer.h collage/nested/ZRInner.h)
  file(WRITE ${root}/${f} "#pragma once\n")
endforeach()

set(failures "")
# check(FOLDERS ALLOWED INCLUDE_LINE REFUSED): one file of the first folder holding INCLUDE_LINE;
# REFUSED is TRUE when the check must refuse it.
function(check folders allowed line refused)
  string(REGEX REPLACE ",.*" "" folder "${folders}")
  file(WRITE ${root}/${folder}/Probe.cpp "// probe\n${line}\nint probe() { return 0; }\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DFOLDERS=${folders} -DALLOWED=${allowed} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE ${root}/${folder}/Probe.cpp)
  if(refused AND (rc EQUAL 0 OR NOT out MATCHES "Probe.cpp: includes"))
    list(APPEND failures "${folders}: `${line}` was let through")
  elseif(NOT refused AND NOT rc EQUAL 0)
    list(APPEND failures "${folders}: `${line}` was refused:\n${out}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(family collage)
set(family_allowed collage,Services,views)
# The shell's headers, by the include root, beside the file or climbing out of the folder.
check(${family} ${family_allowed} "#include \"AppDelegate.h\"" TRUE)
check(${family} ${family_allowed} "#include \"RootViewController.h\"" TRUE)
check(${family} ${family_allowed} "#include \"../ZRScreenWiring.h\"" TRUE)
check(${family} ${family_allowed} "#include <AppDelegate.h>" TRUE)
check(${family} ${family_allowed} "  #  include \"AppDelegate.h\"  // spaced" TRUE)
# A sibling family's header, however it is reached.
check(${family} ${family_allowed} "#include \"camera/ZRCameraViewController.h\"" TRUE)
check(${family} ${family_allowed} "#include <camera/ZRCameraViewController.h>" TRUE)
check(${family} ${family_allowed} "#include \"../camera/ZRCameraViewController.h\"" TRUE)
check(${family} ${family_allowed} "#include \"nested/../../camera/ZRCameraViewController.h\"" TRUE)
# The family's own headers, the shared folders and everything outside the tree are fine.
check(${family} ${family_allowed} "#include \"collage/ZRCollageComposer.h\"" FALSE)
check(${family} ${family_allowed} "#include \"ZRCollageComposer.h\"" FALSE)
check(${family} ${family_allowed} "#include \"nested/ZRInner.h\"" FALSE)
check(${family} ${family_allowed} "#include \"Services/ZRShell.h\"" FALSE)
check(${family} ${family_allowed} "#include \"views/ZRCreator.h\"" FALSE)
check(${family} ${family_allowed} "#include <kit/UI.h>" FALSE)
check(${family} ${family_allowed} "#include \"ZRCollage.h\"" FALSE)
check(${family} ${family_allowed} "#include <vector>" FALSE)
# The shared layer reaches neither a family nor the shell.
check(Services,views Services,views "#include \"camera/ZRCameraViewController.h\"" TRUE)
check(Services,views Services,views "#include \"AppDelegate.h\"" TRUE)
check(Services,views Services,views "#include \"views/ZRCreator.h\"" FALSE)
# A header of the family is checked as its sources are.
file(WRITE ${root}/collage/Probe.h "#pragma once\n#include \"AppDelegate.h\"\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DFOLDERS=collage -DALLOWED=collage,Services,views -P ${CHECK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "collage/Probe.h: includes \"AppDelegate.h\"")
  list(APPEND failures "collage: a header's include of the shell was let through")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "screen include check:\n  ${text}")
endif()
message(STATUS "screen include check: every case as expected")
