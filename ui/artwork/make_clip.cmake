# Makes one clip of the cartoon onboarding: the drawing's 96 frames (4 s at 24
# a second, posed by the frame time) into a scratch folder, encoded as an
# H.264 MP4 without sound that starts playing before it is all read. One
# encoder thread and the bit-exact flags: the same frames give the same bytes.
#   cmake -DRENDER=<ostrel_render_svg> -DFFMPEG=<ffmpeg> -DDRAWING=<scene.svg>
#         -DVIDEO=<clip.mp4> -DSCRATCH=<folder> [-DCACHE=<folder>] -P make_clip.cmake
# With CACHE, a clip made before from the same inputs is copied from there,
# and a clip made now is kept there: the key is the drawing, this recipe, the
# renderer, and ffmpeg with every library either tool loads (by path, size and
# time, so an upgrade of any gives another key). Without it, always made.

if(CACHE)
  file(SHA256 ${DRAWING} drawing_hash)
  file(SHA256 ${CMAKE_CURRENT_LIST_FILE} recipe_hash)
  file(SHA256 ${RENDER} render_hash)
  execute_process(COMMAND ${FFMPEG} -version OUTPUT_VARIABLE tools RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not ask ${FFMPEG} its version")
  endif()
  # The renderer counts by its bytes above, not by its path and time, which
  # differ in every clone; ffmpeg and the libraries by where they are.
  set(programs ${FFMPEG})
  foreach(tool ${RENDER} ${FFMPEG})
    execute_process(COMMAND ldd ${tool} OUTPUT_VARIABLE linked RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not list the libraries of ${tool}")
    endif()
    string(REGEX MATCHALL "=> /[^ \n]+" libraries "${linked}")
    list(APPEND programs ${libraries})
  endforeach()
  list(REMOVE_DUPLICATES programs)
  foreach(library ${programs})
    string(REGEX REPLACE "^=> " "" library "${library}")
    file(REAL_PATH ${library} library)
    file(SIZE ${library} size)
    file(TIMESTAMP ${library} time "%s" UTC)
    string(APPEND tools "\n${library} ${size} ${time}")
  endforeach()
  string(SHA256 key "${drawing_hash} ${recipe_hash} ${render_hash} ${tools}")
  set(kept ${CACHE}/${key}.mp4)
  if(EXISTS ${kept})
    file(COPY_FILE ${kept} ${VIDEO})
    return()
  endif()
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${RENDER} ${DRAWING} ${SCRATCH}/frame%03d.png 540 960 0 96 24
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not draw the frames of ${DRAWING}")
endif()
execute_process(COMMAND ${FFMPEG} -nostdin -loglevel error -y -framerate 24 -i ${SCRATCH}/frame%03d.png
    -c:v libx264 -pix_fmt yuv420p -an -threads 1 -fflags +bitexact -flags:v +bitexact -map_metadata -1
    -movflags +faststart ${VIDEO}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not encode ${VIDEO}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
if(CACHE)
  # Kept whole or not at all, also with two builds at it at once.
  file(MAKE_DIRECTORY ${CACHE})
  string(RANDOM LENGTH 12 part)
  file(COPY_FILE ${VIDEO} ${kept}.${part} RESULT failed)
  if(NOT failed)
    file(RENAME ${kept}.${part} ${kept} RESULT failed)
  endif()
  file(REMOVE ${kept}.${part})
endif()
