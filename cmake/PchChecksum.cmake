# Writes the checksum the compiler cache hashes in place of a precompiled
# header: the compiler's version and the header's text as the preprocessor
# sees it, without line markers, so nothing of the clone's path enters it.
# The flags it was made with are the suites' own, which the cache hashes
# anyway. Run as
#   cmake -DCOMPILER=<c++> -DHEADER=<header> -DOUTPUT=<pch>.sum -P PchChecksum.cmake

execute_process(COMMAND ${COMPILER} --version OUTPUT_VARIABLE version RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${COMPILER} --version failed")
endif()
execute_process(COMMAND ${COMPILER} -std=c++20 -x c++-header -E -P -w ${HEADER}
    OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "preprocessing ${HEADER} failed")
endif()
string(SHA256 sum "${version}${text}")
file(WRITE ${OUTPUT} "${sum}\n")
