# Run at every build (not only at configure time), so that the commit a
# census names is the one its programs were built from.  Writes OUT only
# when the text changes, so an unchanged tree rebuilds nothing.
#   cmake -DSRC=<source dir> -DOUT=<header> -P sourcecommit.cmake
set(commit "unknown")
set(modified "false")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SRC} rev-parse HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    set(commit ${head})
    # Untracked files (a census directory, a build) change no program.
    execute_process(COMMAND ${GIT} -C ${SRC} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0 OR NOT changes STREQUAL "")
      set(modified "true")
    endif()
  endif()
endif()
set(text "// Generated at build time by cmake/sourcecommit.cmake.\n#pragma once\n\nnamespace census {\nconstexpr const char* sourcecommit = \"${commit}\";\nconstexpr bool sourcemodified = ${modified};\n}\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
