# The sample host run once, its output held against several expectations: a
# long run under the sanitizers costs minutes, so the checks that need the
# same frames share one run. Run by CTest as
#   cmake -DHOST=<sample-host> -DARGS=<arguments> -DEXPECT=<file> -P ExpectsOutput.cmake
# where <file> holds one regular expression per line (lines starting with #
# are comments); every expression must match the output. With
# -DWORK=<folder> -DSETTINGS=<lines> the run keeps its logs and settings in
# that folder, whose settings file starts as those lines (";" between them);
# with -DSHARED=ON the folder has the sticky bit and every account may write
# it, as the system's temporary folder. Without SETTINGS no settings file is
# there before the run: the engine saves its own. -DMADE=<names> lists the
# files the run must leave in the work folder. With -DSTRANGERS=ON (a shared
# folder, the host run by root) another account (65534) puts its link at
# log.html, leading to a file of the player's beside the folder, and its
# pipe, which every account may write, at log.xml: the host must end in its
# time with the player's file as it was, one line on standard error saying
# why each log is not written and no report of logs; without root the run
# says it is skipped. With STRANGERS the link at out.wav leads to that file
# too: a run given --sound-wav <WORK>/out.wav must leave it as it was.
# With -DTAKEN=ON (a shared folder, the host run by root) another account
# (65534) makes its own folder, which every account may write, at
# <WORK>/work first, and the host is given that name as its work folder: the
# host must refuse it in one line on standard error, end with status 1 and
# write nothing into it; without root the run says it is skipped.

separate_arguments(args UNIX_COMMAND "${ARGS}")
if(WORK)
    file(REMOVE_RECURSE ${WORK} ${WORK}.player)
    file(MAKE_DIRECTORY ${WORK})
    if(SETTINGS)
        list(JOIN SETTINGS "\n" settings)
        file(WRITE ${WORK}/settings.txt "${settings}\n")
    endif()
    if(SHARED)
        execute_process(COMMAND chmod 1777 ${WORK} RESULT_VARIABLE shared)
        if(NOT shared EQUAL 0)
            message(FATAL_ERROR "the work folder cannot be shared: ${shared}")
        endif()
    endif()
    if(TAKEN)
        list(APPEND args --work ${WORK}/work)
    else()
        list(APPEND args --work ${WORK})
    endif()
endif()
set(players_bytes "the player's own save\n")
if(STRANGERS OR TAKEN)
    execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT user STREQUAL "0")
        message("skipped: another account's entries in the work folder need root to make")
        return()
    endif()
    set(as_stranger setpriv --reuid=65534 --regid=65534 --clear-groups)
endif()
if(STRANGERS)
    file(WRITE ${WORK}.player "${players_bytes}")
    execute_process(COMMAND ${as_stranger} ln -s ${WORK}.player ${WORK}/log.html RESULT_VARIABLE linked
        ERROR_VARIABLE why)
    execute_process(COMMAND ${as_stranger} mkfifo -m 0666 ${WORK}/log.xml RESULT_VARIABLE piped ERROR_VARIABLE why)
    execute_process(COMMAND ${as_stranger} ln -s ${WORK}.player ${WORK}/out.wav RESULT_VARIABLE wav_linked
        ERROR_VARIABLE why)
    set(planted linked piped wav_linked)
elseif(TAKEN)
    execute_process(COMMAND ${as_stranger} mkdir -m 0777 ${WORK}/work RESULT_VARIABLE made_taken ERROR_VARIABLE why)
    set(planted made_taken)
endif()
foreach(step IN LISTS planted)
    if(NOT ${step} EQUAL 0)
        message("skipped: account 65534 cannot make entries in ${WORK} (the folders above it must let every account "
            "search them): ${why}")
        return()
    endif()
endforeach()
if(TAKEN)
    execute_process(COMMAND ${HOST} ${args} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors
        TIMEOUT 300)
    message("${output}${errors}")
    if(NOT result EQUAL 1)
        message(SEND_ERROR "the host ended with ${result}, not 1, given another account's work folder")
    endif()
    string(REGEX MATCHALL "[^\n]*${WORK}/work[^\n]*" said "${errors}")
    list(LENGTH said lines)
    if(NOT lines EQUAL 1 OR NOT errors MATCHES "cannot make the work folder [^\n]*/work [(]")
        message(SEND_ERROR "${lines} lines (not one) say why the work folder is not used: ${errors}")
    endif()
    file(GLOB_RECURSE written LIST_DIRECTORIES true ${WORK}/work/*)
    if(written)
        message(SEND_ERROR "the host wrote into another account's folder: ${written}")
    endif()
    return()
endif()
# Bounded: a host that waits on a pipe fails here instead of hanging.
execute_process(COMMAND ${HOST} ${args} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors
    TIMEOUT 300)
message("${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the host failed (${result}): ${errors}")
endif()
foreach(made IN LISTS MADE)
    if(NOT EXISTS ${WORK}/${made} OR IS_SYMLINK ${WORK}/${made})
        message(SEND_ERROR "the run left no ${made} of its own in ${WORK}")
    endif()
endforeach()
if(STRANGERS)
    if(NOT IS_SYMLINK ${WORK}/out.wav)
        message(SEND_ERROR "the other account's link at out.wav was replaced")
    endif()
    file(READ ${WORK}.player players)
    if(NOT players STREQUAL players_bytes)
        message(SEND_ERROR "the player's file beside the work folder was changed: \"${players}\"")
    endif()
    foreach(log log.html log.xml)
        string(REGEX MATCHALL "could not open the log file [^\n]*/${log} [(][^\n]*" said "${errors}")
        list(LENGTH said lines)
        if(NOT lines EQUAL 1)
            message(SEND_ERROR "${lines} lines (not one) say why ${log} is not written: ${errors}")
        endif()
    endforeach()
    if(output MATCHES "sample-host: logs")
        message(SEND_ERROR "the report names logs that were not written")
    endif()
    message("${errors}")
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
