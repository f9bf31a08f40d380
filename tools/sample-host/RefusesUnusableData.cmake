# The sample host on data it cannot use: each case must end with a non-zero
# exit and one line on standard error saying why, while its embedded data
# still runs clean. Run by CTest as
#   cmake -DHOST=<sample-host> -DWORK=<scratch folder> -P RefusesUnusableData.cmake

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(COMMAND ${HOST} --work ${WORK}/good --frames 2 RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the embedded data set failed (${result})")
endif()
set(good ${WORK}/good/data)

# expect_refusal(<case> <text the reason holds> <command>...)
function(expect_refusal case text)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE reason)
    string(REGEX MATCHALL "\n" lines "${reason}")
    list(LENGTH lines count)
    if(result EQUAL 0 OR NOT count EQUAL 1 OR NOT reason MATCHES "${text}")
        message(SEND_ERROR "${case}: exit ${result}, standard error \"${reason}\" (wanted one line with \"${text}\")")
    else()
        message(STATUS "${case}: exit ${result}: ${reason}")
    endif()
endfunction()

expect_refusal("missing folder" "does not exist" ${HOST} --work ${WORK}/w --data ${WORK}/missing)

file(WRITE ${WORK}/file "not a folder")
expect_refusal("a file for the folder" "is not a folder" ${HOST} --work ${WORK}/w --data ${WORK}/file)

file(COPY ${good}/ DESTINATION ${WORK}/garbage)
file(WRITE ${WORK}/garbage/database/database.arz "not a database")
expect_refusal("garbage database" "could not be loaded" ${HOST} --work ${WORK}/w --data ${WORK}/garbage)

file(COPY ${good}/ DESTINATION ${WORK}/truncated)
execute_process(COMMAND head -c 100 ${good}/database/database.arz
    OUTPUT_FILE ${WORK}/truncated/database/database.arz)
expect_refusal("truncated database" "could not be loaded" ${HOST} --work ${WORK}/w --data ${WORK}/truncated)

# Permissions do not bind the superuser: as root the host runs as nobody.
file(COPY ${good}/ DESTINATION ${WORK}/unreadable)
file(CHMOD ${WORK}/unreadable PERMISSIONS OWNER_WRITE)
file(MAKE_DIRECTORY ${WORK}/nobody)
file(CHMOD ${WORK} ${WORK}/nobody PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE
    GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_user "")
if(user STREQUAL "0")
    set(as_user setpriv --reuid=65534 --regid=65534 --clear-groups)
endif()
expect_refusal("unreadable folder" "permission denied" ${as_user} ${HOST} --work ${WORK}/nobody/w
    --data ${WORK}/unreadable)
file(CHMOD ${WORK}/unreadable PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# A damaged archive and an empty file: the resources that did not load are
# named, each with why.
file(COPY ${good}/ DESTINATION ${WORK}/damaged)
file(SIZE ${good}/sample.arc archive_size)
math(EXPR middle_end "${archive_size} - 200")
execute_process(COMMAND head -c ${middle_end} ${good}/sample.arc COMMAND tail -c +41
    COMMAND env LC_ALL=C tr "\\000-\\377" "\\001-\\377\\000" OUTPUT_FILE ${WORK}/middle)
execute_process(COMMAND dd if=${WORK}/middle of=${WORK}/damaged/sample.arc bs=1 seek=40 conv=notrunc status=none)
expect_refusal("damaged archive" "resources could not be loaded: sample/pattern.bin [(]damaged[)]" ${HOST}
    --work ${WORK}/w --data ${WORK}/damaged)

# An archive whose header is damaged is refused whole: none of its files is
# there to be missed, so the archive itself is named.
file(WRITE ${WORK}/junk "JUNK")
foreach(archive sample.arc Text_EN.arc)
    file(COPY ${good}/ DESTINATION ${WORK}/refused-${archive})
    execute_process(COMMAND dd if=${WORK}/junk of=${WORK}/refused-${archive}/${archive} conv=notrunc status=none)
    expect_refusal("damaged header of ${archive}" "1 of [0-9]+ resources could not be loaded: ${archive} [(]archive refused[)]"
        ${HOST} --work ${WORK}/w --data ${WORK}/refused-${archive})
endforeach()

file(COPY ${good}/ DESTINATION ${WORK}/empty)
file(WRITE ${WORK}/empty/aaa.txt "")
expect_refusal("empty resource file" "resources could not be loaded: aaa.txt [(]empty[)]" ${HOST} --work ${WORK}/w
    --data ${WORK}/empty)

# A full disk under the saved level: the failure is reported, not a size.
file(MAKE_DIRECTORY ${WORK}/full)
file(CREATE_LINK /dev/full ${WORK}/full/area0.lvl SYMBOLIC)
file(CREATE_LINK /dev/full ${WORK}/full/area0.lvl.tmp SYMBOLIC)
expect_refusal("full disk for the level" "could not be saved to .*area0.lvl [(]No space left on device[)]" ${HOST}
    --work ${WORK}/full --frames 2)

# A full disk under the logs: the run goes on, and one line on standard error
# says where the logs end, not one for every message lost.
file(MAKE_DIRECTORY ${WORK}/full-logs)
file(CREATE_LINK /dev/full ${WORK}/full-logs/log.html SYMBOLIC)
file(CREATE_LINK /dev/full ${WORK}/full-logs/log.xml SYMBOLIC)
execute_process(COMMAND ${HOST} --work ${WORK}/full-logs --data ${good} --frames 2 RESULT_VARIABLE result
    OUTPUT_QUIET ERROR_VARIABLE reason)
string(REGEX MATCHALL "\n" lines "${reason}")
list(LENGTH lines count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1 OR NOT reason MATCHES
    "could not write the log file [^\n]*/full-logs/log.html [(]No space left on device[)]")
    message(SEND_ERROR "full disk for the logs: exit ${result}, standard error \"${reason}\"")
else()
    message(STATUS "full disk for the logs: exit ${result}: ${reason}")
endif()

# A work folder nobody may write: the run goes on, and standard error, not
# the report, says where the logs are missing.
file(MAKE_DIRECTORY ${WORK}/nobody/readonly)
file(CHMOD ${WORK}/nobody/readonly PERMISSIONS OWNER_READ OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
file(CHMOD ${WORK}/good ${WORK}/good/data DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND ${as_user} ${HOST} --work ${WORK}/nobody/readonly --data ${good} --frames 2
    RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE reason)
if(NOT reason MATCHES "could not open the log file [^\n]*/readonly/log.html" OR report MATCHES "sample-host: logs")
    message(SEND_ERROR "read-only work folder: exit ${result}, standard error \"${reason}\", report \"${report}\"")
else()
    message(STATUS "read-only work folder: exit ${result}: ${reason}")
endif()
