#pragma once
// The program's entry: the mode choice, and the whole start-up of the window mode.
namespace oxtaven::app {

// Ignores SIGPIPE for the whole process, then chooses the mode from argv[1] and runs it. Worker
// and sync modes return their exit status; the window mode ends the process itself when its main
// loop ends.
int run(int argc, char** argv);

}  // namespace oxtaven::app
