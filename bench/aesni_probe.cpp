// Prints whether Crypto++ takes the AES-NI and carry-less multiply paths on
// this machine; the benchmark reports it beside its figures.
#include <cryptopp/config.h>
#include <cryptopp/cpu.h>

#include <iostream>

int main() {
    std::cout << "HasAESNI=" << (CryptoPP::HasAESNI() ? 1 : 0)
              << " HasCLMUL=" << (CryptoPP::HasCLMUL() ? 1 : 0) << "\n";
    return 0;
}
