#include "workspace/ProcessEntry.h"

int main(int argc, char** argv) {
  return glowmark::ParlovaneMain::main(argc, argv);
}
