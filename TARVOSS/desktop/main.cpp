// Entry point of the desktop program.
#include "TarvossApp.h"
#include "main/LastResort.h"

int main(int argc, char** argv) {
    return tarvoss::runMain("tarvoss", 1, [&] { return tarvoss::theApp.run(argc, argv); });
}
