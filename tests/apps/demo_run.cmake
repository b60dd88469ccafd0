# The demo run through the built program, as a user runs it:
#
#   vadiv --disc build/data/demo_disc --nand DIR --remotes FILE
#         --deterministic --frames N [--png DIR] [--wav FILE]
#
# cmake -DMODE=... -P demo_run.cmake, with
#   MODE=run      VADIV SAVETOOL DISC REMOTES FRAMES OUT [WAV=ON] [PNG=ON
#                 [PICTURES=LIST, --png-pictures]]:
#                 runs the program with its flash folder in OUT/nand (OUT is
#                 emptied first); it must exit 0; the save's dump goes to
#                 OUT/save.txt. EXPECT_SAVE=ON: the dump must show song 0
#                 completed once with its best stars (at least MIN_STARS),
#                 the song's score (SCORE when given) as its high score, and
#                 its graded beats. PROGRESS=ON (with EXPECT_SAVE): the run
#                 prints its progress (--progress), which must name the
#                 phases in order, each picture number no lower than the
#                 last, and the results' score and stars the save holds.
#   MODE=same     A B FILES: each of FILES (paths below A and B, joined by
#                 commas) holds the
#                 same bytes in both, and A's PNG frames match B's (at
#                 least MIN_FRAMES of them).
#   MODE=lower    LOW HIGH: the song's score in LOW/save.txt is below the
#                 one in HIGH/save.txt, its stars no more.
cmake_minimum_required(VERSION 3.20)

set(kSaveFile "nand/title/00010000/52564445/data/GAME9.SAV")

function(demo_run_fail message)
  message(FATAL_ERROR "demo run: ${message}")
endfunction()

# The value of a field in a save dump ("progress.m_nScore 120").
function(dump_field dump field out)
  string(REPLACE "[" "\\[" pattern "${field}")
  string(REPLACE "]" "\\]" pattern "${pattern}")
  if(NOT dump MATCHES "(^|\n)${pattern} (-?[0-9]+)")
    demo_run_fail("the save dump has no field ${field}")
  endif()
  set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "run")
  file(REMOVE_RECURSE ${OUT})
  file(MAKE_DIRECTORY ${OUT}/nand)
  set(args --disc ${DISC} --nand ${OUT}/nand --remotes ${REMOTES} --deterministic --frames ${FRAMES})
  if(WAV)
    list(APPEND args --wav ${OUT}/mix.wav)
  endif()
  if(PNG)
    list(APPEND args --png ${OUT}/png)
  endif()
  if(PICTURES)
    list(APPEND args --png-pictures ${PICTURES})
  endif()
  if(PROGRESS)
    list(APPEND args --progress)
  endif()
  execute_process(COMMAND ${VADIV} ${args} RESULT_VARIABLE code OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT code EQUAL 0)
    demo_run_fail("vadiv ${args} exited with ${code}:\n${said}")
  endif()
  if(NOT EXPECT_SAVE)
    return()
  endif()
  if(NOT EXISTS ${OUT}/${kSaveFile})
    demo_run_fail("no save file ${OUT}/${kSaveFile}:\n${said}")
  endif()
  execute_process(COMMAND ${SAVETOOL} dump ${OUT}/${kSaveFile} RESULT_VARIABLE code OUTPUT_VARIABLE dump
                  ERROR_VARIABLE dumpError)
  if(NOT code EQUAL 0)
    demo_run_fail("savetool dump failed (${code}): ${dumpError}")
  endif()
  file(WRITE ${OUT}/save.txt "${dump}")
  foreach(check "# version 9: ok" "# crc 0x[0-9A-F]+: ok")
    if(NOT dump MATCHES "${check}")
      demo_run_fail("the save dump does not say '${check}':\n${dump}")
    endif()
  endforeach()
  dump_field("${dump}" "progress.m_anBestStars[0]" stars)
  dump_field("${dump}" "progress.m_anTimesCompleted[0]" completed)
  dump_field("${dump}" "progress.m_nScore" score)
  dump_field("${dump}" "progress.m_anHighScore[0]" highScore)
  set(graded 0)
  foreach(grade Miss Okay Good Great)
    dump_field("${dump}" "progress.m_n${grade}Count" count)
    math(EXPR graded "${graded} + ${count}")
  endforeach()
  if(NOT MIN_STARS)
    set(MIN_STARS 0)
  endif()
  if(NOT DEFINED SCORE)
    set(SCORE ${score})
  endif()
  # Song 0 played once to its end: completed once, its best stars (0 to 3,
  # at least MIN_STARS), the song's score (SCORE) as its high score, and its
  # graded beats.
  if(NOT completed EQUAL 1 OR stars LESS MIN_STARS OR stars GREATER 3 OR score LESS 0 OR NOT score EQUAL SCORE
     OR NOT highScore EQUAL score OR graded LESS 1)
    set(booked "completed ${completed}, best stars ${stars} (at least ${MIN_STARS}), score ${score} (${SCORE})")
    demo_run_fail("song 0 is not booked: ${booked}, high score ${highScore}, graded beats ${graded}:\n${dump}")
  endif()
  message(STATUS "song 0: best stars ${stars}, score ${score}, high score ${highScore}, graded beats ${graded}")
  if(PROGRESS)
    # The phases of the run in order, then the results as the save has them.
    set(rest "${said}")
    set(lastPicture 0)
    foreach(phase "strap reminder" "legal screen" "logos" "screen title" "screen main menu"
            "screen difficulty select" "screen song select" "screen player select" "level DemoSong.lvl"
            "screen results" "results player 1 score ${score} stars ${stars}" "screen song select")
      string(FIND "${rest}" "vadiv: progress: ${phase} (frame " at)
      if(at LESS 0)
        demo_run_fail("the progress does not say '${phase}' where it should:\n${said}")
      endif()
      string(SUBSTRING "${rest}" ${at} -1 rest)
      if(NOT rest MATCHES "^[^\n]*, picture ([0-9]+)[)]\n")
        demo_run_fail("the progress line of '${phase}' has no picture number:\n${said}")
      endif()
      if(CMAKE_MATCH_1 LESS lastPicture)
        demo_run_fail("the progress line of '${phase}' goes back to picture ${CMAKE_MATCH_1}:\n${said}")
      endif()
      set(lastPicture ${CMAKE_MATCH_1})
      string(LENGTH "vadiv: progress: ${phase}" skip)
      string(SUBSTRING "${rest}" ${skip} -1 rest)
    endforeach()
    message(STATUS "progress: every phase in order, the results with score ${score} and ${stars} stars")
  endif()
elseif(MODE STREQUAL "same")
  string(REPLACE "," ";" FILES "${FILES}")
  foreach(name ${FILES})
    if(NOT EXISTS ${A}/${name} OR NOT EXISTS ${B}/${name})
      demo_run_fail("${name} is missing in ${A} or ${B}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${A}/${name} ${B}/${name} RESULT_VARIABLE differ)
    if(differ)
      demo_run_fail("${A}/${name} and ${B}/${name} differ")
    endif()
  endforeach()
  file(GLOB framesA RELATIVE ${A} ${A}/png/*.png)
  file(GLOB framesB RELATIVE ${B} ${B}/png/*.png)
  if(NOT framesA STREQUAL framesB)
    demo_run_fail("the runs wrote different frames:\n${framesA}\n${framesB}")
  endif()
  foreach(name ${framesA})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${A}/${name} ${B}/${name} RESULT_VARIABLE differ)
    if(differ)
      demo_run_fail("${A}/${name} and ${B}/${name} differ")
    endif()
  endforeach()
  list(LENGTH framesA count)
  if(MIN_FRAMES AND count LESS MIN_FRAMES)
    demo_run_fail("${A} holds ${count} frames, fewer than ${MIN_FRAMES}")
  endif()
  message(STATUS "identical: ${FILES}, ${count} frames")
elseif(MODE STREQUAL "lower")
  file(READ ${LOW}/save.txt lowDump)
  file(READ ${HIGH}/save.txt highDump)
  dump_field("${lowDump}" "progress.m_nScore" low)
  dump_field("${highDump}" "progress.m_nScore" high)
  dump_field("${lowDump}" "progress.m_anBestStars[0]" lowStars)
  dump_field("${highDump}" "progress.m_anBestStars[0]" highStars)
  if(NOT low LESS high OR lowStars GREATER highStars)
    demo_run_fail("${LOW} scored ${low} (${lowStars} stars), not below ${HIGH}'s ${high} (${highStars} stars)")
  endif()
  message(STATUS "scores: ${low} (${lowStars} stars) below ${high} (${highStars} stars)")
else()
  demo_run_fail("unknown MODE '${MODE}'")
endif()
