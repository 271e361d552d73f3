# Makes every picture, clip and sound a second time into a scratch folder and
# compares each with the build's file byte for byte: the same sources must
# give the same files.
#   cmake -DMADE=<made.cmake> -DASSETS=<asset folder> -DSCRATCH=<folder> -P check_reproducible.cmake
# made.cmake (written by the build) sets render_svg, python, make_sounds,
# pictures (drawing, file, width, height, …), ffmpeg, make_clip and clips
# (drawing, file, …); files are named inside the asset folder.
include(${MADE})
file(REMOVE_RECURSE ${SCRATCH})

function(expect_same file)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ASSETS}/${file} ${SCRATCH}/${file}
    RESULT_VARIABLE different)
  if(different)
    message(SEND_ERROR "assets/${file} differs when made again")
  endif()
endfunction()

while(pictures)
  list(POP_FRONT pictures drawing file width height)
  get_filename_component(folder ${file} DIRECTORY)
  file(MAKE_DIRECTORY ${SCRATCH}/${folder})
  execute_process(COMMAND ${render_svg} ${drawing} ${SCRATCH}/${file} ${width} ${height}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not draw ${file} again")
  endif()
  expect_same(${file})
endwhile()

# The clips are made side by side: execute_process runs the commands it is
# given at once (as a pipeline, though none of them reads its input).
set(commands)
set(videos)
while(clips)
  list(POP_FRONT clips drawing file)
  get_filename_component(folder ${file} DIRECTORY)
  get_filename_component(name ${file} NAME_WE)
  file(MAKE_DIRECTORY ${SCRATCH}/${folder})
  list(APPEND commands COMMAND ${CMAKE_COMMAND} -DRENDER=${render_svg} -DFFMPEG=${ffmpeg} -DDRAWING=${drawing}
    -DVIDEO=${SCRATCH}/${file} -DSCRATCH=${SCRATCH}/frames/${name} -P ${make_clip})
  list(APPEND videos ${file})
endwhile()
if(commands)
  execute_process(${commands} RESULTS_VARIABLE results)
  foreach(result file IN ZIP_LISTS results videos)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "could not make ${file} again")
    endif()
    expect_same(${file})
  endforeach()
endif()

file(MAKE_DIRECTORY ${SCRATCH}/pet)
execute_process(COMMAND ${python} ${make_sounds} ${SCRATCH}/pet RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not synthesise the sounds again")
endif()
expect_same(pet/pop.wav)
expect_same(pet/thump.wav)
