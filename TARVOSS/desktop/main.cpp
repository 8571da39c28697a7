// Entry point of the desktop program.
#include "TarvossApp.h"

int main(int argc, char** argv) {
    return tarvoss::theApp.run(argc, argv);
}
