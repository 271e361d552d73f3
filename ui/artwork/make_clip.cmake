# Makes one clip of the cartoon onboarding: the drawing's 96 frames (4 s at 24
# a second, posed by the frame time) into a scratch folder, encoded as an
# H.264 MP4 without sound that starts playing before it is all read. One
# encoder thread and the bit-exact flags: the same frames give the same bytes.
#   cmake -DRENDER=<ostrel_render_svg> -DFFMPEG=<ffmpeg> -DDRAWING=<scene.svg>
#         -DVIDEO=<clip.mp4> -DSCRATCH=<folder> -P make_clip.cmake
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
