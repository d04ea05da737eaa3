# The BOINC API library built from BOINC's own source, for the app versions:
# Debian's libboinc_api.a holds no code, and a volunteer's system has neither
# Debian's shared BOINC libraries nor, perhaps, their glibc and libstdc++, so
# the executable links this static library instead.  BOINC_SOURCE_DIR is a
# BOINC source tree (api/, lib/, version.h); BOINC_CONFIG_DIR the directory
# with the config.h that BOINC's configure writes for the target (or
# win_build/ for Windows); for a target that BOINC's tree has none for,
# cmake/boinc-config/<multiarch> holds the one scripts/boinc-config.sh made
# with BOINC's configure.  Defines the target `boincapi` and the directory
# BOINC_INCLUDE, under which the headers are found as <boinc/NAME.h>.
set(BOINC_SOURCE_DIR ${CMAKE_SOURCE_DIR}/../shared/boinc/api-7.20.5 CACHE PATH
    "BOINC source tree the app versions build the BOINC API from")
set(BOINC_CONFIG_DIR "" CACHE PATH
    "Directory with BOINC's config.h for the target (default: BOINC_SOURCE_DIR/config/<multiarch>, else cmake/boinc-config/<multiarch>, or win_build on Windows)")
get_filename_component(boinc_src ${BOINC_SOURCE_DIR} ABSOLUTE)
set(boinc_config ${BOINC_CONFIG_DIR})
if(NOT boinc_config)
  if(WIN32)
    set(boinc_config ${boinc_src}/win_build)
  else()
    if(TREECENSUS_MULTIARCH)
      set(multiarch ${TREECENSUS_MULTIARCH})
    else()
      set(multiarch ${CMAKE_LIBRARY_ARCHITECTURE})
    endif()
    set(boinc_config ${boinc_src}/config/${multiarch})
    if(NOT EXISTS ${boinc_config}/config.h AND EXISTS ${CMAKE_SOURCE_DIR}/cmake/boinc-config/${multiarch}/config.h)
      set(boinc_config ${CMAKE_SOURCE_DIR}/cmake/boinc-config/${multiarch})
    endif()
  endif()
endif()

set(boinc_files api/boinc_api lib/app_ipc lib/coproc lib/diagnostics lib/filesys lib/hostinfo lib/mfile
    lib/miofile lib/opencl_boinc lib/parse lib/prefs lib/proc_control lib/procinfo lib/proxy_info
    lib/shmem lib/str_util lib/url lib/util)
if(WIN32)
  list(APPEND boinc_files lib/diagnostics_win lib/procinfo_win lib/stackwalker_win lib/win_util lib/wslinfo)
else()
  list(APPEND boinc_files lib/procinfo_unix)
endif()
set(boinc_sources)
foreach(f ${boinc_files})
  list(APPEND boinc_sources ${boinc_src}/${f}.cpp)
endforeach()
foreach(f ${boinc_sources} ${boinc_src}/version.h ${boinc_config}/config.h)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: set BOINC_SOURCE_DIR to a BOINC source tree and BOINC_CONFIG_DIR "
                        "to the directory of the config.h its configure wrote for this target")
  endif()
endforeach()

add_library(boincapi STATIC ${boinc_sources})
target_include_directories(boincapi SYSTEM PUBLIC ${boinc_config} ${boinc_src} ${boinc_src}/api ${boinc_src}/lib)
# BOINC's code is built as BOINC ships it; its warnings are not this project's.
target_compile_options(boincapi PRIVATE -w)
target_compile_options(boincapi PUBLIC -ffile-prefix-map=${boinc_src}/=boinc/)
if(WIN32)
  # proxy_info.cpp reaches str_replace.h without boinc_win.h, which says
  # that MinGW has strcasecmp.
  target_compile_definitions(boincapi PRIVATE HAVE_STRCASECMP=1)
  target_link_libraries(boincapi PUBLIC psapi)
endif()

# The application includes <boinc/boinc_api.h>, as from Debian's headers.
set(BOINC_INCLUDE ${CMAKE_BINARY_DIR}/boincsrc-include)
file(MAKE_DIRECTORY ${BOINC_INCLUDE}/boinc)
file(GLOB boinc_headers ${boinc_src}/api/*.h ${boinc_src}/lib/*.h ${boinc_src}/*.h)
foreach(h ${boinc_headers})
  get_filename_component(name ${h} NAME)
  file(CREATE_LINK ${h} ${BOINC_INCLUDE}/boinc/${name} SYMBOLIC)
endforeach()
target_include_directories(boincapi SYSTEM PUBLIC ${BOINC_INCLUDE})
