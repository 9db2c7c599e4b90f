# Precompiled headers shared across targets.
#
# The standard library (and GoogleTest in the tests) is parsed again by every source, in every
# target. Once every target is
# defined, oxtaven_share_precompiled_headers() groups the targets by the compile options they end
# up with (their own and those their libraries pass on) and gives each group one precompiled
# header, built by a small target of its own that has exactly those options, which the group's
# targets reuse. Options must match: -fno-sanitize=vptr, for one, changes what the front end
# makes of the inline functions a header defines. Macros are left to the compiler, which rejects a
# precompiled header when a macro it read is defined differently (CMake's -Winvalid-pch then says
# so in the build log); the headers below read none of the project's own.
#
# A target opts out with the target property OXTAVEN_NO_PCH; a group whose targets compile fewer
# than OXTAVEN_PCH_MIN_SOURCES sources gets none (the stand-in programs built without sanitizers).

option(OXTAVEN_PCH "Share precompiled headers of the standard library and GoogleTest across targets" ON)
set(OXTAVEN_PCH_MIN_SOURCES 8 CACHE STRING "Fewest sources in a group of targets to share one precompiled header")

# The standard library headers most sources include, directly or through the project's own
# headers. Heavier library headers stay out: a precompiled header costs every source that reads it
# in proportion to its size (GCC's of nlohmann/json and Boost.Asio with these took as long to load
# as most sources took to compile), and many sources include neither. nlohmann::json's templates
# are compiled once instead (src/base/json_once).
set(OXTAVEN_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <map>
  <memory> <mutex> <optional> <sstream> <string> <string_view> <system_error> <thread> <utility>
  <vector>)
# And in the tests, GoogleTest, which every test source includes.
set(OXTAVEN_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# Every target defined in dir and the folders below it.
function(_oxtaven_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _oxtaven_pch_targets(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The compile options target ends up with: its own, then those of every library it links,
# however indirectly, passes on to it.
function(_oxtaven_pch_options target out)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(NOT options)
    set(options "")
  endif()
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  set(seen "")
  list(LENGTH queue left)
  while(left GREATER 0)
    list(POP_FRONT queue lib)
    list(LENGTH queue left)
    # Libraries linked from another folder come wrapped in ::@(folder) markers.
    if(lib MATCHES "^::@" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    if(NOT TARGET ${lib})
      if(lib MATCHES "^PkgConfig::(.+)$")
        # pkg_check_modules' targets are seen only in their own folder; their options are
        # kept in the cache.
        list(APPEND options $CACHE{${CMAKE_MATCH_1}_CFLAGS_OTHER})
      elseif(lib MATCHES "::")
        # Some other library this folder cannot see: only targets that link it share its header.
        list(APPEND options "<${lib}>")
      endif()
      continue()
    endif()
    get_target_property(lib_options ${lib} INTERFACE_COMPILE_OPTIONS)
    if(lib_options)
      list(APPEND options ${lib_options})
    endif()
    get_target_property(lib_links ${lib} INTERFACE_LINK_LIBRARIES)
    if(NOT lib_links)
      continue()
    endif()
    foreach(next IN LISTS lib_links)
      # A static library's private dependencies pass on their link, not their compile options.
      if(NOT next MATCHES "^\\$<LINK_ONLY:")
        list(APPEND queue ${next})
      endif()
    endforeach()
    list(LENGTH queue left)
  endwhile()
  list(REMOVE_DUPLICATES options)
  # Macros given as options (pkg-config passes them so) are the compiler's to check, as above.
  list(FILTER options EXCLUDE REGEX "^-D")
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

function(_oxtaven_pch_source_count target out)
  get_target_property(sources ${target} SOURCES)
  set(n 0)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.(cpp|cc|cxx)$")
      math(EXPR n "${n} + 1")
    endif()
  endforeach()
  set(${out} ${n} PARENT_SCOPE)
endfunction()

function(oxtaven_share_precompiled_headers)
  if(NOT OXTAVEN_PCH)
    return()
  endif()
  _oxtaven_pch_targets(${oxtaven_SOURCE_DIR} targets)
  set(keys "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(opt_out ${t} OXTAVEN_NO_PCH)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(disabled ${t} DISABLE_PRECOMPILE_HEADERS)
    if(opt_out OR own OR reuse OR disabled)
      continue()
    endif()
    _oxtaven_pch_source_count(${t} n)
    if(n EQUAL 0)
      continue()
    endif()
    get_target_property(links ${t} LINK_LIBRARIES)
    set(test OFF)
    if("GTest::gtest" IN_LIST links OR "GTest::gtest_main" IN_LIST links)
      set(test ON)
    endif()
    _oxtaven_pch_options(${t} options)
    string(MD5 key "${test};${options}")
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(_members_${key} "")
      set(_sources_${key} 0)
      set(_options_${key} "${options}")
      set(_test_${key} ${test})
    endif()
    list(APPEND _members_${key} ${t})
    math(EXPR _sources_${key} "${_sources_${key}} + ${n}")
  endforeach()

  set(index 0)
  foreach(key IN LISTS keys)
    if(_sources_${key} LESS OXTAVEN_PCH_MIN_SOURCES)
      continue()
    endif()
    math(EXPR index "${index} + 1")
    set(host oxtaven_pch_${index})
    set(source ${oxtaven_BINARY_DIR}/pch/${host}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own target compiles nothing else.\n")
    add_library(${host} OBJECT ${source})
    # Exactly the group's options, in place of the folder's that the new target took.
    set_property(TARGET ${host} PROPERTY COMPILE_OPTIONS "${_options_${key}}")
    set(headers ${OXTAVEN_PCH_HEADERS})
    if(_test_${key})
      # GoogleTest's include folder and macros (GTEST_HAS_PTHREAD).
      target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND headers ${OXTAVEN_PCH_TEST_HEADERS})
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${host} PRIVATE ${headers})
    foreach(t IN LISTS _members_${key})
      target_precompile_headers(${t} REUSE_FROM ${host})
    endforeach()
  endforeach()
endfunction()
