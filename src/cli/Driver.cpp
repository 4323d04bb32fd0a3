#include "Driver.h"

#include <iostream>

int RunBatch(MySettingsCli& /*settings*/) {
    std::cerr << "\nBatch processing follows in the next build.\n";
    return 1;
}
