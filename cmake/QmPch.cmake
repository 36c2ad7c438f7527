# The program's own libraries and programs reuse one precompiled header of the
# Windows and standard headers nearly every file includes: parsing them was
# about two thirds of a library file's compile time. Test programs reuse the
# test support library's header instead.
add_library(qm_lib_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch_anchor.cpp)
target_precompile_headers(qm_lib_pch PRIVATE
  <windows.h> <algorithm> <cstdint> <cstring> <memory> <string> <vector>)

function(qm_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qm_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every folder is added. A target keeps its own header when it
# has one, and is left alone when it forces a header of its own first or
# holds C sources (the header is C++).
function(qm_reuse_library_pch)
  qm_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR t STREQUAL qm_lib_pch)
      continue()
    endif()
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(options ${t} COMPILE_OPTIONS)
    get_target_property(sources ${t} SOURCES)
    if(reuse OR own OR "${options}" MATCHES "-include")
      continue()
    endif()
    set(c_sources ${sources})
    list(FILTER c_sources INCLUDE REGEX "\\.c$")
    set(cxx_sources ${sources})
    list(FILTER cxx_sources INCLUDE REGEX "\\.cpp$")
    if(c_sources OR NOT cxx_sources)
      continue()
    endif()
    target_precompile_headers(${t} REUSE_FROM qm_lib_pch)
  endforeach()
endfunction()
