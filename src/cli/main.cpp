#include <iostream>

int main() {
    std::cerr << "quillcmd: not built yet\n";
    return 1;
}
