cmake_minimum_required(VERSION 3.25)
# cmake -DDIR=<folder> -P CheckEmptyDir.cmake: fails when the folder holds
# anything, naming what it found.
file(GLOB_RECURSE found LIST_DIRECTORIES true "${DIR}/*")
if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "Tests wrote outside their temporary home:\n  ${text}")
endif()
