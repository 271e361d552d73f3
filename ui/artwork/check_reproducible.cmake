# Makes every picture, clip and sound a second time into a scratch folder and
# compares each with the build's file byte for byte: the same sources must
# give the same files.
#   cmake -DMADE=<made.cmake> -DASSETS=<asset folder> -DSCRATCH=<folder> -DCHECKED=<folder>
#         -P check_reproducible.cmake
# made.cmake (written by the build) sets render_svg, python, make_sounds,
# pictures (drawing, file, width, height, …), ffmpeg, make_clip and clips
# (drawing, file, …); files are named inside the asset folder. CHECKED keeps,
# across runs, what each clip that came out the same was made from.
include(${MADE})
file(REMOVE_RECURSE ${SCRATCH})

# Sets `same` in the caller: whether the file made again equals the build's.
function(expect_same file)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ASSETS}/${file} ${SCRATCH}/${file}
    RESULT_VARIABLE different)
  if(different)
    message(SEND_ERROR "assets/${file} differs when made again")
    set(same FALSE PARENT_SCOPE)
  else()
    set(same TRUE PARENT_SCOPE)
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

# A clip takes a minute to draw and encode, and the build has just made it:
# one whose drawing, recipe, tools and made bytes are all those of a clip
# that already came out the same is not made a third time.
execute_process(COMMAND ${ffmpeg} -version OUTPUT_VARIABLE ffmpeg_version RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not ask ${ffmpeg} its version")
endif()
file(SHA256 ${render_svg} render_svg_hash)
file(SHA256 ${make_clip} make_clip_hash)

# The clips are made side by side: execute_process runs the commands it is
# given at once (as a pipeline, though none of them reads its input).
set(commands)
set(videos)
set(keys)
while(clips)
  list(POP_FRONT clips drawing file)
  get_filename_component(folder ${file} DIRECTORY)
  get_filename_component(name ${file} NAME_WE)
  file(SHA256 ${drawing} drawing_hash)
  file(SHA256 ${ASSETS}/${file} made_hash)
  string(SHA256 key "${drawing_hash} ${make_clip_hash} ${render_svg_hash} ${made_hash} ${ffmpeg_version}")
  set(checked_key)
  if(EXISTS ${CHECKED}/${name}.key)
    file(READ ${CHECKED}/${name}.key checked_key)
  endif()
  if(checked_key STREQUAL key)
    continue()
  endif()
  file(MAKE_DIRECTORY ${SCRATCH}/${folder})
  list(APPEND commands COMMAND ${CMAKE_COMMAND} -DRENDER=${render_svg} -DFFMPEG=${ffmpeg} -DDRAWING=${drawing}
    -DVIDEO=${SCRATCH}/${file} -DSCRATCH=${SCRATCH}/frames/${name} -P ${make_clip})
  list(APPEND videos ${file})
  list(APPEND keys ${key})
endwhile()
if(commands)
  execute_process(${commands} RESULTS_VARIABLE results)
  foreach(result file key IN ZIP_LISTS results videos keys)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "could not make ${file} again")
    endif()
    expect_same(${file})
    get_filename_component(name ${file} NAME_WE)
    if(same)
      file(WRITE ${CHECKED}/${name}.key ${key})
    else()
      file(REMOVE ${CHECKED}/${name}.key)
    endif()
  endforeach()
endif()

file(MAKE_DIRECTORY ${SCRATCH}/pet)
execute_process(COMMAND ${python} ${make_sounds} ${SCRATCH}/pet RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not synthesise the sounds again")
endif()
expect_same(pet/pop.wav)
expect_same(pet/thump.wav)
