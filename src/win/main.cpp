#include "AesApp.h"

int main(int argc, char* argv[]) {
    CAesApp app(argc, argv);
    return app.Run();
}
