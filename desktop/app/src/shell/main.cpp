#include <string>
#include <vector>

#include "shell/lib.h"

int main(int argc, char** argv) { return larkwell::app_main(std::vector<std::string>(argv, argv + argc)); }
