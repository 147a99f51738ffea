# The previous build's saver for the upgrade tests: the saver with a line
# of its own appended, so that its bytes differ while it still runs.
#   cmake -DIN=MipoSV3.scr -DOUT=previous/MipoSV3.scr -DTEXT=... -P previous_build.cmake
file(COPY_FILE ${IN} ${OUT})
file(APPEND ${OUT} "${TEXT}\n")
