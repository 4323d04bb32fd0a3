#include "MyObjectAes.h"

// The per-file pipeline joins the cipher core and the filters; until it is
// assembled, a file is left alone and reported as not processed.
void MyObjectAes::Process(const FoundFile& /*file*/) {
    m_processedBytes = 0;
    m_succeeded = false;
}
