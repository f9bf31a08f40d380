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

# A damaged font: the engine cannot initialise it, and the host, whose text
# it draws, counts it as a resource not loaded and names it, whatever the
# damage: cuts, one flipped bit in a field the reader checks, random bytes of
# the same length, an empty file, or no file at all.
set(font fonts/default.fnt)
file(SIZE ${good}/${font} font_size)
math(EXPR font_half "${font_size} / 2")
math(EXPR font_short "${font_size} - 1")
# The bytes of the flips: "F" of the magic becomes "G", version 2 becomes 3,
# and the style count's top bit is set.
file(WRITE ${WORK}/magic-flip "G")
execute_process(COMMAND printf "\\003" OUTPUT_FILE ${WORK}/version-flip)
execute_process(COMMAND printf "\\200" OUTPUT_FILE ${WORK}/count-flip)
string(RANDOM LENGTH ${font_size} RANDOM_SEED 14 font_random)

# damage_font(<case> <why the host names> <cut|flip|random|empty|removed> [<length> | <offset> <byte file>])
function(damage_font case why kind)
    set(data ${WORK}/font-${case})
    file(COPY ${good}/ DESTINATION ${data})
    set(target ${data}/${font})
    if(kind STREQUAL cut)
        execute_process(COMMAND head -c ${ARGV3} ${good}/${font} OUTPUT_FILE ${target})
    elseif(kind STREQUAL flip)
        execute_process(COMMAND dd if=${ARGV4} of=${target} bs=1 seek=${ARGV3} conv=notrunc status=none)
    elseif(kind STREQUAL random)
        file(WRITE ${target} "${font_random}")
    elseif(kind STREQUAL empty)
        file(WRITE ${target} "")
    else()
        file(REMOVE ${target})
    endif()
    expect_refusal("font ${case}" "1 of [0-9]+ resources could not be loaded: ${font} [(]${why}[)]" ${HOST}
        --work ${WORK}/w --data ${data})
endfunction()

damage_font(cut-to-one-byte damaged cut 1)
damage_font(cut-in-the-header damaged cut 20)
damage_font(cut-in-half damaged cut ${font_half})
damage_font(last-byte-cut damaged cut ${font_short})
damage_font(magic-flipped damaged flip 0 ${WORK}/magic-flip)
damage_font(version-flipped damaged flip 4 ${WORK}/version-flip)
damage_font(style-count-flipped damaged flip 27 ${WORK}/count-flip)
damage_font(random-bytes damaged random)
damage_font(empty empty empty)
damage_font(removed missing removed)

# A file of the data set removed, with the sample map loaded so that the
# engine asks for what its levels and records need. A file that the data
# set's own data names (a record's texture or sound, a style's font), that
# the engine draws content the data set has with (the ground's grass, the
# water, the weather its rain template makes), or the engine's own texts, is
# named as missing and fails the run as a damaged one does; the glow's
# shaders only when the host draws the glow. The engine asks for the walker's
# mesh, animation and effect only for the embedded run's own scenes.
# remove_needed(<file> [<host argument>...])
function(remove_needed file)
    string(JOIN " " case ${file} ${ARGN})
    string(MAKE_C_IDENTIFIER "${case}" folder)
    set(data ${WORK}/removed-${folder})
    file(COPY ${good}/ DESTINATION ${data})
    file(REMOVE ${data}/${file})
    expect_refusal("removed ${case}" "1 of [0-9]+ resources could not be loaded: ${file} [(]missing[)]" ${HOST}
        --work ${WORK}/w --data ${data} --map maps/sample.map --frames 2 ${ARGN})
endfunction()

remove_needed(shaders/grass.ssh)
remove_needed(shaders/water/waterbasic.ssh)
remove_needed(terrain/blades.dds)
remove_needed(sound/wind.wav --window)
remove_needed(shaders/postprocessing/glow.ssh --glow)
remove_needed(Text_EN.arc)
remove_needed(Text_EN.arc --window)
# The data set's only weather is rain with the plain blending.
remove_needed(shaders/particle/weatherparticledirectional.ssh)

# A file removed that nothing in the data set names and the engine does
# without: the run passes, and its report lists the file.
set(done_without "the engine did without [0-9]+ files the data set does not have and nothing in it names: [^\n]*")
# expect_done_without(<case> <data folder> <file>)
function(expect_done_without case data file)
    execute_process(COMMAND ${HOST} --work ${WORK}/w --data ${data} --map maps/sample.map --frames 2
        RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE reason)
    if(NOT result EQUAL 0 OR NOT reason STREQUAL "" OR NOT report MATCHES "${done_without}${file}")
        message(SEND_ERROR "${case}: exit ${result}, standard error \"${reason}\" (wanted exit 0, none, and "
            "${file} among the files done without)")
    else()
        message(STATUS "${case}: exit ${result}")
    endif()
endfunction()

# remove_optional(<file>)
function(remove_optional file)
    string(MAKE_C_IDENTIFIER ${file} case)
    set(data ${WORK}/optional-${case})
    file(COPY ${good}/ DESTINATION ${data})
    file(REMOVE ${data}/${file})
    expect_done_without("removed optional ${file}" ${data} ${file})
endfunction()

# The glow's shader in a run without the glow; the clutter's, where no
# terrain type grows clutter; and the weather shaders of the kinds and
# blendings no template of the data set makes, soft or not.
remove_optional(shaders/postprocessing/glow.ssh)
remove_optional(shaders/clutter.ssh)
foreach(shader weatherparticlesimple weatherparticlesimpleadditive weatherparticledirectionaladditive
        softweatherparticlesimple softweatherparticledirectional softweatherparticlesimpleadditive
        softweatherparticledirectionaladditive)
    remove_optional(shaders/particle/${shader}.ssh)
endforeach()

# A record that names a longer file holding the name of one removed (in a
# folder of its own, with more after it) does not name the removed one;
# naming it whole, between a text record's separators, does.
set(glow shaders/postprocessing/glow.ssh)
foreach(form longer whole)
    set(data ${WORK}/named-${form})
    file(COPY ${good}/ DESTINATION ${data})
    file(REMOVE ${data}/${glow})
    if(form STREQUAL longer)
        file(WRITE ${data}/records/notes.dbr "Class,Note,\nbackup,${glow}.old,\nsource,old/${glow},\n")
        expect_done_without("a longer name in a record" ${data} ${glow})
    else()
        file(WRITE ${data}/records/notes.dbr "Class,Note,\nshader,${glow},\n")
        expect_refusal("a whole name in a record" "1 of [0-9]+ resources could not be loaded: ${glow} [(]missing[)]"
            ${HOST} --work ${WORK}/w --data ${data} --map maps/sample.map --frames 2)
    endif()
endforeach()

# Files the run cannot write: it goes on, and standard error says once for
# each where its log ends or that its settings are not kept, not once for
# every message lost.
# expect_reports(<case> <work folder> <line pattern>...): exit 0 and one line
# on standard error for each pattern, in that order.
function(expect_reports case work)
    execute_process(COMMAND ${HOST} --work ${work} --data ${good} --frames 2 RESULT_VARIABLE result OUTPUT_QUIET
        ERROR_VARIABLE reason)
    string(REGEX MATCHALL "\n" lines "${reason}")
    list(LENGTH lines count)
    list(LENGTH ARGN wanted)
    string(JOIN "\n" pattern ${ARGN})
    if(NOT result EQUAL 0 OR NOT count EQUAL wanted OR NOT reason MATCHES "^${pattern}\n$")
        message(SEND_ERROR "${case}: exit ${result}, standard error \"${reason}\"")
    else()
        message(STATUS "${case}: exit ${result}: ${reason}")
    endif()
endfunction()

set(log_cut "could not write the log file [^\n]*/full-logs/log")
file(MAKE_DIRECTORY ${WORK}/full-logs)
file(CREATE_LINK /dev/full ${WORK}/full-logs/log.html SYMBOLIC)
file(CREATE_LINK /dev/full ${WORK}/full-logs/log.xml SYMBOLIC)
expect_reports("full disk for the logs" ${WORK}/full-logs "[^\n]*${log_cut}.html [(]No space left on device[)][^\n]*"
    "[^\n]*${log_cut}.xml [(]No space left on device[)][^\n]*")
file(MAKE_DIRECTORY ${WORK}/full-xml/full-logs)
file(CREATE_LINK /dev/full ${WORK}/full-xml/full-logs/log.xml SYMBOLIC)
expect_reports("full disk for log.xml" ${WORK}/full-xml/full-logs
    "[^\n]*${log_cut}.xml [(]No space left on device[)][^\n]*")
# A folder where the settings file goes: it cannot be written.
file(MAKE_DIRECTORY ${WORK}/unsaved/settings.txt)
expect_reports("settings that cannot be written" ${WORK}/unsaved
    "[^\n]*could not write the settings file [^\n]*/unsaved/settings.txt[^\n]*")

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
