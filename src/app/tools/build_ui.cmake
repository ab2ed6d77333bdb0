# Runs the front-end build into DIST_DIR, or leaves an empty DIST_DIR with a warning when the
# front-end packages are not installed. Always refreshes STAMP.
if(NODE AND EXISTS "${UI_DIR}/node_modules/esbuild/package.json")
  execute_process(COMMAND "${NODE}" build.mjs --outdir "${DIST_DIR}"
                          --game-site "${GAME_SITE}" --game-help "${GAME_HELP}" --xbox-support "${XBOX_SUPPORT}"
                  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "front-end build failed (${rc})")
  endif()
else()
  message(WARNING "ui/node_modules is missing (run scripts/setup): embedding no front end")
  file(REMOVE_RECURSE "${DIST_DIR}")
  file(MAKE_DIRECTORY "${DIST_DIR}")
endif()
file(TOUCH "${STAMP}")
