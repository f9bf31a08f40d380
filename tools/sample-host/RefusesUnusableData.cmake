# The sample host on data it cannot use: each case that the run needs must
# end with a non-zero exit and one line on standard error saying why, each
# that nothing in the run uses must end clean with the file listed, while its
# embedded data still runs clean. Each row is a test of its own, so that they
# run side by side. Run by CTest as
#   cmake -DHOST=<sample-host> -DWORK=<scratch folder> -DROW=<row> -P RefusesUnusableData.cmake
# where the row "good" writes the embedded data set that every other row
# copies and damages (their fixture: it runs first), and each row works in a
# folder of its own under <scratch folder>; and as
#   cmake -DLIST=ON -P RefusesUnusableData.cmake
# to print the rows, a line "row <name>" each on standard error, for
# CMakeLists.txt.

cmake_minimum_required(VERSION 3.25)

set(good ${WORK}/good/data)
set(scratch ${WORK}/${ROW})
if(NOT LIST)
    file(REMOVE_RECURSE ${scratch})
    file(MAKE_DIRECTORY ${scratch})
endif()

# row(<name> <command> [<argument>...]): in the listing, prints <name>; in a
# run of the row <name>, calls <command> with the arguments once every
# command is defined, at the end.
set(rows "")
function(row name)
    if(name IN_LIST rows)
        message(FATAL_ERROR "two rows are called ${name}")
    endif()
    set(rows ${rows} ${name} PARENT_SCOPE)
    if(LIST)
        message("row ${name}")
    elseif(name STREQUAL ROW)
        set(row_call "${ARGN}" PARENT_SCOPE)
    endif()
endfunction()

# The row that writes the data set: the embedded run must be clean. Rows
# that run the host as nobody read it too.
function(write_good)
    execute_process(COMMAND ${HOST} --work ${WORK}/good --frames 2 RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the embedded data set failed (${result})")
    endif()
    file(CHMOD ${WORK}/good ${good} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
row(good write_good)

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

# copy_good(<folder>): a copy of the data set to damage.
function(copy_good folder)
    file(COPY ${good}/ DESTINATION ${folder})
endfunction()

row(missing-folder expect_refusal "missing folder" "does not exist" ${HOST} --work ${scratch}/w --data ${scratch}/missing)

function(refuse_file_for_folder)
    file(WRITE ${scratch}/file "not a folder")
    expect_refusal("a file for the folder" "is not a folder" ${HOST} --work ${scratch}/w --data ${scratch}/file)
endfunction()
row(file-for-folder refuse_file_for_folder)

function(refuse_garbage_database)
    copy_good(${scratch}/garbage)
    file(WRITE ${scratch}/garbage/database/database.arz "not a database")
    expect_refusal("garbage database" "could not be loaded" ${HOST} --work ${scratch}/w --data ${scratch}/garbage)
endfunction()
row(garbage-database refuse_garbage_database)

function(refuse_truncated_database)
    copy_good(${scratch}/truncated)
    execute_process(COMMAND head -c 100 ${good}/database/database.arz
        OUTPUT_FILE ${scratch}/truncated/database/database.arz)
    expect_refusal("truncated database" "could not be loaded" ${HOST} --work ${scratch}/w --data ${scratch}/truncated)
endfunction()
row(truncated-database refuse_truncated_database)

# Permissions do not bind the superuser: as root the host runs as nobody.
function(as_nobody out)
    execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(as_user "")
    if(user STREQUAL "0")
        set(as_user setpriv --reuid=65534 --regid=65534 --clear-groups)
    endif()
    set(${out} ${as_user} PARENT_SCOPE)
endfunction()

function(refuse_unreadable_folder)
    copy_good(${scratch}/unreadable)
    file(CHMOD ${scratch}/unreadable PERMISSIONS OWNER_WRITE)
    file(MAKE_DIRECTORY ${scratch}/nobody)
    file(CHMOD ${scratch} ${scratch}/nobody PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE
        GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
    as_nobody(as_user)
    expect_refusal("unreadable folder" "permission denied" ${as_user} ${HOST} --work ${scratch}/nobody/w
        --data ${scratch}/unreadable)
    file(CHMOD ${scratch}/unreadable PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
row(unreadable-folder refuse_unreadable_folder)

# A damaged archive and an empty file: the resources that did not load are
# named, each with why.
function(refuse_damaged_archive)
    copy_good(${scratch}/damaged)
    file(SIZE ${good}/sample.arc archive_size)
    math(EXPR middle_end "${archive_size} - 200")
    execute_process(COMMAND head -c ${middle_end} ${good}/sample.arc COMMAND tail -c +41
        COMMAND env LC_ALL=C tr "\\000-\\377" "\\001-\\377\\000" OUTPUT_FILE ${scratch}/middle)
    execute_process(COMMAND dd if=${scratch}/middle of=${scratch}/damaged/sample.arc bs=1 seek=40 conv=notrunc
        status=none)
    expect_refusal("damaged archive" "resources could not be loaded: sample/pattern.bin [(]damaged[)]" ${HOST}
        --work ${scratch}/w --data ${scratch}/damaged)
endfunction()
row(damaged-archive refuse_damaged_archive)

# An archive whose header is damaged is refused whole: none of its files is
# there to be missed, so the archive itself is named. The engine lists its
# texts from Text_EN.arc, and the run fails without them; nothing in the run
# uses sample.arc (the host reads its files as its own resources only in the
# embedded run), so the run does without it, as it does when it is missing.
# damage_header(<archive>)
function(damage_header archive)
    set(data ${scratch}/refused-${archive})
    copy_good(${data})
    file(WRITE ${scratch}/junk "JUNK")
    execute_process(COMMAND dd if=${scratch}/junk of=${data}/${archive} conv=notrunc status=none)
    if(archive STREQUAL Text_EN.arc)
        expect_refusal("damaged header of ${archive}"
            "1 of [0-9]+ resources could not be loaded: ${archive} [(]archive refused[)]" ${HOST} --work ${scratch}/w
            --data ${data})
    else()
        expect_passes("damaged header of ${archive}" ${data} "${unused_unusable}${archive} [(]archive refused[)]")
    endif()
endfunction()
row(damaged-header-sample-arc damage_header sample.arc)
row(damaged-header-text-arc damage_header Text_EN.arc)

function(refuse_empty_resource_file)
    copy_good(${scratch}/empty)
    file(WRITE ${scratch}/empty/aaa.txt "")
    expect_refusal("empty resource file" "resources could not be loaded: aaa.txt [(]empty[)]" ${HOST}
        --work ${scratch}/w --data ${scratch}/empty)
endfunction()
row(empty-resource-file refuse_empty_resource_file)

# A full disk under the saved level: the failure is reported, not a size.
function(refuse_full_disk_level)
    file(MAKE_DIRECTORY ${scratch}/full)
    file(CREATE_LINK /dev/full ${scratch}/full/area0.lvl SYMBOLIC)
    file(CREATE_LINK /dev/full ${scratch}/full/area0.lvl.tmp SYMBOLIC)
    expect_refusal("full disk for the level" "could not be saved to .*area0.lvl [(]No space left on device[)]"
        ${HOST} --work ${scratch}/full --frames 2)
endfunction()
row(full-disk-level refuse_full_disk_level)

# A damaged font: the engine cannot initialise it, and the host, whose text
# it draws, counts it as a resource not loaded and names it, whatever the
# damage: cuts, one flipped bit in a field the reader checks, random bytes of
# the same length, an empty file, or no file at all.
set(font fonts/default.fnt)

# damage_font(<case> <why the host names> <cut|flip|random|empty|removed> [<length> | <offset> <byte>])
# where <length> is a count of bytes, "half" or "all but one", and <byte> is
# an octal escape of printf.
function(damage_font case why kind)
    set(data ${scratch}/font-${case})
    copy_good(${data})
    set(target ${data}/${font})
    file(SIZE ${good}/${font} font_size)
    if(kind STREQUAL cut)
        set(length ${ARGV3})
        if(length STREQUAL half)
            math(EXPR length "${font_size} / 2")
        elseif(length STREQUAL "all but one")
            math(EXPR length "${font_size} - 1")
        endif()
        execute_process(COMMAND head -c ${length} ${good}/${font} OUTPUT_FILE ${target})
    elseif(kind STREQUAL flip)
        execute_process(COMMAND printf "${ARGV4}" OUTPUT_FILE ${scratch}/flip)
        execute_process(COMMAND dd if=${scratch}/flip of=${target} bs=1 seek=${ARGV3} conv=notrunc status=none)
    elseif(kind STREQUAL random)
        string(RANDOM LENGTH ${font_size} RANDOM_SEED 14 font_random)
        file(WRITE ${target} "${font_random}")
    elseif(kind STREQUAL empty)
        file(WRITE ${target} "")
    else()
        file(REMOVE ${target})
    endif()
    expect_refusal("font ${case}" "1 of [0-9]+ resources could not be loaded: ${font} [(]${why}[)]" ${HOST}
        --work ${scratch}/w --data ${data})
endfunction()

row(font-cut-to-one-byte damage_font cut-to-one-byte damaged cut 1)
row(font-cut-in-the-header damage_font cut-in-the-header damaged cut 20)
row(font-cut-in-half damage_font cut-in-half damaged cut half)
row(font-last-byte-cut damage_font last-byte-cut damaged cut "all but one")
# The bytes of the flips: "F" of the magic becomes "G", version 2 becomes 3,
# and the style count's top bit is set.
row(font-magic-flipped damage_font magic-flipped damaged flip 0 G)
row(font-version-flipped damage_font version-flipped damaged flip 4 "\\003")
row(font-style-count-flipped damage_font style-count-flipped damaged flip 27 "\\200")
row(font-random-bytes damage_font random-bytes damaged random)
row(font-empty damage_font empty empty empty)
row(font-removed damage_font removed missing removed)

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
    set(data ${scratch}/data)
    copy_good(${data})
    file(REMOVE ${data}/${file})
    expect_refusal("removed ${case}" "1 of [0-9]+ resources could not be loaded: ${file} [(]missing[)]" ${HOST}
        --work ${scratch}/w --data ${data} --map maps/sample.map --frames 2 ${ARGN})
endfunction()

row(removed-grass-shader remove_needed shaders/grass.ssh)
row(removed-water-shader remove_needed shaders/water/waterbasic.ssh)
row(removed-blades-texture remove_needed terrain/blades.dds)
row(removed-wind-sound-window remove_needed sound/wind.wav --window)
row(removed-glow-shader-glow remove_needed shaders/postprocessing/glow.ssh --glow)
row(removed-text-archive remove_needed Text_EN.arc)
row(removed-text-archive-window remove_needed Text_EN.arc --window)
# The data set's only weather is rain with the plain blending.
row(removed-rain-shader remove_needed shaders/particle/weatherparticledirectional.ssh)

# A file removed that nothing in the data set names and the engine does
# without: the run passes, and its report lists the file.
set(done_without "the engine did without [0-9]+ files the data set does not have and nothing in it names: [^\n]*")
# A file there that the run could not use and that nothing in it uses: the
# run passes, and its report lists the file with why.
set(unused_unusable
    "the run did without [0-9]+ files of the data set that it could not use and nothing in it uses: [^\n]*")

# expect_passes(<case> <data folder> <pattern of the report> [<host argument>...]): exit 0, nothing on
# standard error, and the report matches the pattern.
function(expect_passes case data pattern)
    execute_process(COMMAND ${HOST} --work ${scratch}/w --data ${data} ${ARGN} RESULT_VARIABLE result
        OUTPUT_VARIABLE report ERROR_VARIABLE reason)
    if(NOT result EQUAL 0 OR NOT reason STREQUAL "" OR NOT report MATCHES "${pattern}")
        message(SEND_ERROR "${case}: exit ${result}, standard error \"${reason}\" (wanted exit 0, none, and a "
            "report that matches \"${pattern}\")")
    else()
        message(STATUS "${case}: exit ${result}")
    endif()
endfunction()

# expect_done_without(<case> <data folder> <file>)
function(expect_done_without case data file)
    expect_passes("${case}" ${data} "${done_without}${file}" --map maps/sample.map --frames 2)
endfunction()

# remove_optional(<file>)
function(remove_optional file)
    set(data ${scratch}/data)
    copy_good(${data})
    file(REMOVE ${data}/${file})
    expect_done_without("removed optional ${file}" ${data} ${file})
endfunction()

# The glow's shader in a run without the glow; the clutter's, where no
# terrain type grows clutter; and the weather shaders of the kinds and
# blendings no template of the data set makes, soft or not.
row(optional-glow-shader remove_optional shaders/postprocessing/glow.ssh)
row(optional-clutter-shader remove_optional shaders/clutter.ssh)
foreach(shader weatherparticlesimple weatherparticlesimpleadditive weatherparticledirectionaladditive
        softweatherparticlesimple softweatherparticledirectional softweatherparticlesimpleadditive
        softweatherparticledirectionaladditive)
    row(optional-${shader} remove_optional shaders/particle/${shader}.ssh)
endforeach()

# A file of the data set damaged (every byte moved on by one) or emptied,
# with the sample map loaded: judged as the same file removed. One the run
# needs fails it with one line; one that nothing in the run uses leaves the
# run clean, listed when the engine met it (it compiles the glow's, the
# clutter's and every weather shader at start-up), and not even read
# otherwise (the walker's mesh is the embedded run's alone).
# spoil(<damaged|empty> <file> <needed|unused|unread> [<host argument>...])
function(spoil how file use)
    set(data ${scratch}/data)
    copy_good(${data})
    if(how STREQUAL damaged)
        execute_process(COMMAND env LC_ALL=C tr "\\000-\\377" "\\001-\\377\\000" INPUT_FILE ${good}/${file}
            OUTPUT_FILE ${data}/${file})
    else()
        file(WRITE ${data}/${file} "")
    endif()
    string(JOIN " " case ${how} ${file} ${ARGN})
    if(use STREQUAL needed)
        expect_refusal("${case}" "1 of [0-9]+ resources could not be loaded: ${file} [(]${how}[)]" ${HOST}
            --work ${scratch}/w --data ${data} --map maps/sample.map --frames 2 ${ARGN})
    elseif(use STREQUAL unused)
        expect_passes("${case}" ${data} "${unused_unusable}${file} [(]${how}[)]" --map maps/sample.map --frames 2
            ${ARGN})
    else()
        expect_passes("${case}" ${data} "" --map maps/sample.map --frames 2 ${ARGN})
    endif()
endfunction()

row(damaged-unused-clutter-shader spoil damaged shaders/clutter.ssh unused)
row(damaged-unused-glow-shader spoil damaged shaders/postprocessing/glow.ssh unused)
row(damaged-unused-filter-shader spoil damaged shaders/filter.ssh unused)
row(damaged-unused-weather-shader spoil damaged shaders/particle/softweatherparticlesimple.ssh unused)
row(empty-unused-clutter-shader spoil empty shaders/clutter.ssh unused)
row(empty-unused-archive spoil empty sample.arc unused)
row(empty-unread-mesh spoil empty meshes/walker.msh unread)
row(damaged-filter-shader-glow spoil damaged shaders/filter.ssh needed --glow)
row(empty-rain-shader spoil empty shaders/particle/weatherparticledirectional.ssh needed)
row(empty-text-archive spoil empty Text_EN.arc needed)

# A needed sound that passes the sound's own check of its first four bytes
# and that the sound device refuses: cut to half its length or to its first
# twelve bytes, or "RIFF" followed by noise. Judged as damaged, it fails the
# run with one line, and the engine's log tells the refusal once, however
# often the run's frames try to play the sound; also in a run that ends
# before anything plays it (one frame: the wind and the valley's music start
# later), whose end asks the device about every sound it loaded, and in one
# whose load of the sound is still on its way as it ends (held there by
# --hold-load, the further host arguments), which the end waits for.
# refuse_sound(<cut|twelve|noise> <file> <frames> [<host argument>...])
function(refuse_sound how file frames)
    set(data ${scratch}/data)
    copy_good(${data})
    file(SIZE ${good}/${file} size)
    if(how STREQUAL cut)
        math(EXPR half "${size} / 2")
        execute_process(COMMAND head -c ${half} ${good}/${file} OUTPUT_FILE ${data}/${file})
    elseif(how STREQUAL twelve)
        execute_process(COMMAND head -c 12 ${good}/${file} OUTPUT_FILE ${data}/${file})
    else()
        math(EXPR length "${size} - 4")
        string(RANDOM LENGTH ${length} RANDOM_SEED 27 noise)
        file(WRITE ${data}/${file} "RIFF${noise}")
    endif()
    list(JOIN ARGN " " more)
    set(case "${how} ${file} at ${frames} frames ${more}")
    expect_refusal("${case}" "1 of [0-9]+ resources could not be loaded: ${file} [(]damaged[)]" ${HOST}
        --work ${scratch}/w --data ${data} --map maps/sample.map --frames ${frames} --window ${ARGN})
    file(READ ${scratch}/w/log.html log)
    string(REGEX MATCHALL "Sound ${file}: the sound device refused its data" told "${log}")
    list(LENGTH told count)
    if(NOT count EQUAL 1)
        message(SEND_ERROR "${case}: the log tells the refusal ${count} times (wanted once)")
    endif()
endfunction()
row(cut-wind-sound-window refuse_sound cut sound/wind.wav 5)
row(noise-wind-sound-window refuse_sound noise sound/wind.wav 5)
row(noise-wind-sound-unplayed refuse_sound noise sound/wind.wav 1)
row(twelve-bytes-valley-sound-unplayed refuse_sound twelve sound/valley.wav 1)
row(noise-wind-sound-loading-at-the-end refuse_sound noise sound/wind.wav 1 --hold-load sound/wind.wav)
# The same load held on its way at the end of an undamaged run: it ends clean.
function(hold_good_sound_load)
    expect_passes("sound/wind.wav loading at the end" ${good} "" --map maps/sample.map --frames 1 --window
        --hold-load sound/wind.wav)
endfunction()
row(good-wind-sound-loading-at-the-end hold_good_sound_load)

# A record that names a longer file holding the name of one removed (in a
# folder of its own, with more after it) does not name the removed one;
# naming it whole, between a text record's separators, does.
set(glow shaders/postprocessing/glow.ssh)
# name_glow(<longer|whole>)
function(name_glow form)
    set(data ${scratch}/named-${form})
    copy_good(${data})
    file(REMOVE ${data}/${glow})
    if(form STREQUAL longer)
        file(WRITE ${data}/records/notes.dbr "Class,Note,\nbackup,${glow}.old,\nsource,old/${glow},\n")
        expect_done_without("a longer name in a record" ${data} ${glow})
    else()
        file(WRITE ${data}/records/notes.dbr "Class,Note,\nshader,${glow},\n")
        expect_refusal("a whole name in a record" "1 of [0-9]+ resources could not be loaded: ${glow} [(]missing[)]"
            ${HOST} --work ${scratch}/w --data ${data} --map maps/sample.map --frames 2)
    endif()
endfunction()
row(named-longer name_glow longer)
row(named-whole name_glow whole)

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
function(report_full_logs)
    file(MAKE_DIRECTORY ${scratch}/full-logs)
    file(CREATE_LINK /dev/full ${scratch}/full-logs/log.html SYMBOLIC)
    file(CREATE_LINK /dev/full ${scratch}/full-logs/log.xml SYMBOLIC)
    expect_reports("full disk for the logs" ${scratch}/full-logs
        "[^\n]*${log_cut}.html [(]No space left on device[)][^\n]*"
        "[^\n]*${log_cut}.xml [(]No space left on device[)][^\n]*")
endfunction()
row(full-disk-logs report_full_logs)

function(report_full_xml)
    file(MAKE_DIRECTORY ${scratch}/full-xml/full-logs)
    file(CREATE_LINK /dev/full ${scratch}/full-xml/full-logs/log.xml SYMBOLIC)
    expect_reports("full disk for log.xml" ${scratch}/full-xml/full-logs
        "[^\n]*${log_cut}.xml [(]No space left on device[)][^\n]*")
endfunction()
row(full-disk-xml report_full_xml)

# A folder where the settings file goes: it cannot be written.
function(report_unsaved_settings)
    file(MAKE_DIRECTORY ${scratch}/unsaved/settings.txt)
    expect_reports("settings that cannot be written" ${scratch}/unsaved
        "[^\n]*could not write the settings file [^\n]*/unsaved/settings.txt[^\n]*")
endfunction()
row(unsaved-settings report_unsaved_settings)

# A work folder nobody may write: the run goes on, and standard error, not
# the report, says where the logs are missing.
function(report_read_only_work)
    file(MAKE_DIRECTORY ${scratch}/nobody/readonly)
    file(CHMOD ${scratch} ${scratch}/nobody PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE
        GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
    file(CHMOD ${scratch}/nobody/readonly PERMISSIONS OWNER_READ OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
        WORLD_EXECUTE)
    as_nobody(as_user)
    execute_process(COMMAND ${as_user} ${HOST} --work ${scratch}/nobody/readonly --data ${good} --frames 2
        RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE reason)
    if(NOT reason MATCHES "could not open the log file [^\n]*/readonly/log.html" OR report MATCHES "sample-host: logs")
        message(SEND_ERROR "read-only work folder: exit ${result}, standard error \"${reason}\", report \"${report}\"")
    else()
        message(STATUS "read-only work folder: exit ${result}: ${reason}")
    endif()
endfunction()
row(read-only-work report_read_only_work)

if(NOT LIST)
    if(NOT DEFINED row_call)
        message(FATAL_ERROR "no row is called \"${ROW}\"")
    endif()
    list(POP_FRONT row_call command)
    cmake_language(CALL ${command} ${row_call})
endif()
