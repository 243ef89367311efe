cmake_minimum_required(VERSION 3.25)
# cmake -DDIR=<folder> -P ResetDir.cmake: leaves an empty folder.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
