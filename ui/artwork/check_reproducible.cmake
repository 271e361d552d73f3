# Makes every picture and sound a second time into a scratch folder and
# compares each with the build's file byte for byte: the same sources must
# give the same files.
#   cmake -DMADE=<made.cmake> -DASSETS=<asset folder> -DSCRATCH=<folder> -P check_reproducible.cmake
# made.cmake (written by the build) sets render_svg, python, make_sounds and
# pictures (drawing, file, width, height, …).
include(${MADE})
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/pet)

function(expect_same name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ASSETS}/pet/${name} ${SCRATCH}/pet/${name}
    RESULT_VARIABLE different)
  if(different)
    message(SEND_ERROR "assets/pet/${name} differs when made again")
  endif()
endfunction()

while(pictures)
  list(POP_FRONT pictures drawing file width height)
  execute_process(COMMAND ${render_svg} ${drawing} ${SCRATCH}/pet/${file} ${width} ${height}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not draw ${file} again")
  endif()
  expect_same(${file})
endwhile()

execute_process(COMMAND ${python} ${make_sounds} ${SCRATCH}/pet RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not synthesise the sounds again")
endif()
expect_same(pop.wav)
expect_same(thump.wav)
