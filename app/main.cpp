// The executable's entry: the platform starts the program and calls WinMain.
#include "app/veskmail.h"

int main(int argc, char **argv) { return PlatformMain(argc, argv, &VeskMailResources, WinMain); }
