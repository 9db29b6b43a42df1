/*
 * Runs Arranca with the EdicionImgQL edition and returns its result as the exit code.
 */
#include "editions/ediciones.h"
#include "ui/arranque.h"

int main(int argc, char** argv) { return Arranca(argc, argv, EdicionImgQL()); }
