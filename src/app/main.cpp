#include "app/entry.h"

int main(int argc, char** argv) { return oxtaven::app::run(argc, argv); }
