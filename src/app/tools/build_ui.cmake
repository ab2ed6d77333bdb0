# Runs the front-end build into DIST_DIR and refreshes STAMP. Without node or the front-end
# packages the build stops: a binary without its page would only show "asset not found".
if(NOT NODE)
  message(FATAL_ERROR "node was not found: the front end cannot be built (run scripts/setup)")
endif()
if(NOT EXISTS "${UI_DIR}/node_modules/esbuild/package.json")
  message(FATAL_ERROR "${UI_DIR}/node_modules is missing: the front end cannot be built "
                      "(run scripts/setup, or npm ci in ui/)")
endif()
execute_process(COMMAND "${NODE}" build.mjs --outdir "${DIST_DIR}"
                        --game-site "${GAME_SITE}" --game-help "${GAME_HELP}" --xbox-support "${XBOX_SUPPORT}"
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "front-end build failed (${rc})")
endif()
file(TOUCH "${STAMP}")
