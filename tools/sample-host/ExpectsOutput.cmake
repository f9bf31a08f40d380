# The sample host run once, its output held against several expectations: a
# long run under the sanitizers costs minutes, so the checks that need the
# same frames share one run. Run by CTest as
#   cmake -DHOST=<sample-host> -DARGS=<arguments> -DEXPECT=<file> -P ExpectsOutput.cmake
# where <file> holds one regular expression per line (lines starting with #
# are comments); every expression must match the output. With
# -DWORK=<folder> -DSETTINGS=<lines> the run keeps its logs and settings in
# that folder, whose settings file starts as those lines (";" between them);
# with -DSHARED=ON the folder has the sticky bit and every account may write
# it, as the system's temporary folder.

separate_arguments(args UNIX_COMMAND "${ARGS}")
if(WORK)
    file(REMOVE_RECURSE ${WORK})
    list(JOIN SETTINGS "\n" settings)
    file(WRITE ${WORK}/settings.txt "${settings}\n")
    if(SHARED)
        execute_process(COMMAND chmod 1777 ${WORK} RESULT_VARIABLE shared)
        if(NOT shared EQUAL 0)
            message(FATAL_ERROR "the work folder cannot be shared: ${shared}")
        endif()
    endif()
    list(APPEND args --work ${WORK})
endif()
execute_process(COMMAND ${HOST} ${args} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the host failed (${result}): ${errors}")
endif()

file(STRINGS ${EXPECT} expectations)
set(failed 0)
foreach(expected IN LISTS expectations)
    if(expected MATCHES "^#" OR expected STREQUAL "")
        continue()
    endif()
    if(NOT output MATCHES "${expected}")
        message(SEND_ERROR "no line matches: ${expected}")
        set(failed 1)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "the host's output missed an expectation")
endif()
