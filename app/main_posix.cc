#include "app/driver.h"

int main(int argc, char** argv) { return morvane::RunProgram(argc, argv); }
