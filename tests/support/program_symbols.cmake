# Looks for symbols in built programs with nm:
#
#   cmake -DNM=<nm> -DABSENT=<pairs> -DPRESENT=<pairs> -P program_symbols.cmake
#
# Each pairs argument is a list of <program>=<text> separated by '|'. An
# ABSENT pair fails when a demangled symbol of the program contains the text
# (a product that holds a test double); a PRESENT pair fails when none
# does, which shows that each text looked for names something that exists.
set(failures "")
foreach(kind absent present)
  string(TOUPPER ${kind} argument)
  string(REPLACE "|" ";" pairs "${${argument}}")
  foreach(pair IN LISTS pairs)
    string(FIND "${pair}" "=" split REVERSE)
    string(SUBSTRING "${pair}" 0 ${split} program)
    math(EXPR from "${split} + 1")
    string(SUBSTRING "${pair}" ${from} -1 text)
    string(MAKE_C_IDENTIFIER "${program}" key)
    if(NOT DEFINED symbols_${key})
      execute_process(COMMAND ${NM} -C ${program} RESULT_VARIABLE rc
                      OUTPUT_VARIABLE symbols_${key} ERROR_VARIABLE error)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${NM} ${program} failed: ${error}")
      endif()
    endif()
    string(FIND "${symbols_${key}}" "${text}" at)
    get_filename_component(name ${program} NAME)
    if(at EQUAL -1)
      set(found no)
    else()
      set(found yes)
    endif()
    if(kind STREQUAL "absent" AND found)
      string(APPEND failures "${name} holds ${text}\n")
    elseif(kind STREQUAL "present" AND NOT found)
      string(APPEND failures "${name} holds no ${text}\n")
    else()
      message(STATUS "${name}: ${text} ${kind}, as it should be")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
