# The AVX2 compilation of a kernel file may define no symbol that the portable code could link
# to in its place. An inline function or a template instantiated in a namespace both
# compilations share comes out as a weak symbol in each object, and the linker keeps one copy
# for every caller: if it keeps the AVX2 one, the portable path runs AVX2 instructions and a
# processor without them stops. So an AVX2 object exports its kernel table and nothing else;
# everything it runs has internal linkage (fft/fft_simd.h, fft/fft_pairs.h).
#
# cmake -DNM=<nm> -DTABLE=<demangled name of the table> -P this file -- <object files>
#
# Fails if an object defines an external symbol other than TABLE, if TABLE is weak, or if no
# object defines TABLE (which would also mean that nm listed nothing).
foreach(var NM TABLE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_avx2_exports: ${var} is not set")
  endif()
endforeach()
set(OBJECTS "")
set(after_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_dashes)
    list(APPEND OBJECTS "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_dashes TRUE)
  endif()
endforeach()
if(OBJECTS STREQUAL "")
  message(FATAL_ERROR "check_avx2_exports: no object files after --")
endif()

# The pointer the unwinder of the C++ run-time library reads: data, the same in every object.
set(generated "DW.ref.__gxx_personality_v0")

set(found FALSE)
set(offenders "")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND "${NM}" -C -g --defined-only "${object}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE nm_error RESULT_VARIABLE nm_result)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}: ${nm_error}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  foreach(line IN LISTS lines)
    # "address type name"; the name may hold spaces.
    if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
      continue()
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(name STREQUAL TABLE AND NOT type MATCHES "^[WwVv]$")
      set(found TRUE)
    elseif(NOT name STREQUAL generated)
      string(APPEND offenders "\n  ${object}: ${type} ${name}")
    endif()
  endforeach()
endforeach()

if(NOT offenders STREQUAL "")
  message(FATAL_ERROR "AVX2 kernel objects define symbols besides ${TABLE}; give them internal "
                      "linkage (an anonymous namespace):${offenders}")
endif()
if(NOT found)
  message(FATAL_ERROR "no AVX2 kernel object defines ${TABLE}: ${OBJECTS}")
endif()
message(STATUS "${TABLE}: the only symbol the AVX2 kernel objects export")
