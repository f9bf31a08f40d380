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
