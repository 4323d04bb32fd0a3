/*
 * Builds the engine over a stream it does not own with a new folder-flush helper, stores the
 * password and key length, and packs or unpacks the compression descriptor.
 */
#include "engine/pipeline/MyObjectAes.h"

#include "engine/files/FolderSync.h"

MyObjectAes::MyObjectAes(MyStream* stream)
    : m_stream(stream), m_folders(std::make_shared<FolderSync>()) {}

void MyObjectAes::SetPassword(std::string_view password, int32_t keyLength) {
    m_password.Assign(password);
    m_keyLength = keyLength;
}

uint32_t MyObjectAes::CompressionDescriptor() const {
    // Engine 2 at level 9 packs to 0x00020009; SetCompressionDescriptor splits it back the same
    // way.
    return static_cast<uint32_t>(m_compressionEngine) << 16 | m_compressionLevel;
}

void MyObjectAes::SetCompressionDescriptor(uint32_t descriptor) {
    m_compressionLevel = static_cast<uint16_t>(descriptor & 0xFFFF);
    m_compressionEngine = static_cast<uint16_t>(descriptor >> 16);
}
