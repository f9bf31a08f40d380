# The reproducible replay of one fuzz target (see CMakeLists.txt): run by
# CTest as `cmake -DTARGET=... -DSEEDS=... -DSEED_WRITER=... -DCORPUS=... -DWORK=... -DRUNS=...
# -DSEED=... -DINPUT_TIMEOUT=... -P FuzzReplay.cmake`. WORK is emptied first,
# so that nothing from an earlier run changes the result.

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/seeds ${WORK}/found)
# The folders are named from WORK, where the target runs: the fuzzer keeps
# their names in memory, and names as long as the clone's path shift what it
# reads and so which inputs it tries.
set(folders found seeds)
if(SEEDS)
    execute_process(COMMAND ${SEEDS} ${SEED_WRITER} ${WORK}/seeds RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the seed writer ${SEED_WRITER} failed (${result})")
    endif()
endif()
if(IS_DIRECTORY ${CORPUS})
    file(RELATIVE_PATH corpus ${WORK} ${CORPUS})
    list(APPEND folders ${corpus})
endif()
# New inputs go to the first folder only. -reload=0: the run never rereads it,
# which would make the result depend on timing. Without address-space
# randomisation the values the fuzzer sees compared (pointers among them)
# are the same on every run, and so are its mutations.
find_program(SETARCH setarch)
set(fixed_layout "")
if(SETARCH)
    execute_process(COMMAND uname -m OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${SETARCH} ${machine} -R true RESULT_VARIABLE setarch_result)
    if(setarch_result EQUAL 0)
        set(fixed_layout ${SETARCH} ${machine} -R)
    endif()
endif()
execute_process(COMMAND ${fixed_layout} ${TARGET} -seed=${SEED} -runs=${RUNS} -timeout=${INPUT_TIMEOUT} -rss_limit_mb=2048
    -reload=0 -print_final_stats=1 -artifact_prefix=./ ${folders}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "fuzz replay of ${TARGET} failed (${result}); the input is in ${WORK}/")
endif()
