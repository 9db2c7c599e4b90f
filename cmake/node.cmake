# The Node that builds the web UI and runs its tools and tests: the project's own in .node/, which
# scripts/setup installs where the machine's is missing or too old, else the first on PATH. Looked
# up at every configure, so that a build folder follows an install made after it was configured
# (-DOXTAVEN_NODE=<path> picks one by hand).
get_filename_component(_node_project ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
find_program(OXTAVEN_NODE node HINTS ${_node_project}/.node/bin NO_CACHE)
if(NOT OXTAVEN_NODE)
  message(FATAL_ERROR "Node is missing: run scripts/setup, which installs one")
endif()
execute_process(COMMAND ${_node_project}/scripts/node-accepted ${OXTAVEN_NODE}
  OUTPUT_VARIABLE _node_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _node_accepted)
if(NOT _node_accepted EQUAL 0)
  message(FATAL_ERROR "${OXTAVEN_NODE} is Node ${_node_version}, which the web UI's tools do not accept: "
    "run scripts/setup, which installs one they do into .node/")
endif()
get_filename_component(OXTAVEN_NODE_DIR ${OXTAVEN_NODE} DIRECTORY)
# npm beside that Node where it has one, as Node's own archives lay it out. Never a cached path: it
# follows the Node chosen above.
unset(OXTAVEN_NPM CACHE)
find_program(OXTAVEN_NPM npm HINTS ${OXTAVEN_NODE_DIR} NO_CACHE)
if(NOT OXTAVEN_NPM)
  message(FATAL_ERROR "npm is missing beside ${OXTAVEN_NODE}: run scripts/setup")
endif()
message(STATUS "Node ${_node_version}: ${OXTAVEN_NODE}")

# npm and the packages' programs start Node through "#!/usr/bin/env node": the web build's steps
# run through this with the chosen Node's folder first on PATH, and every test gets the same PATH
# (OXTAVEN_NODE_TEST_ENV, a value of ENVIRONMENT_MODIFICATION).
set(OXTAVEN_WITH_NODE ${CMAKE_CURRENT_LIST_DIR}/with_node.sh ${OXTAVEN_NODE_DIR})
set(OXTAVEN_NODE_TEST_ENV "PATH=path_list_prepend:${OXTAVEN_NODE_DIR}")
