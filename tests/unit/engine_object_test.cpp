/*
 * Checks the AES engine object's starting field values, how one descriptor word carries both the
 * compression engine and the compression level, how SetPassword stores the key length, and how the
 * exclusion list splits its masks and matches file names against them.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/MyObjectAes.h"
#include "test_support.h"

namespace {

// A fresh engine starts in decryption and CBC mode with a key length of 16, and it deletes
// originals by default. It holds no password and no masks, and it keeps the stream pointer it was
// given.
TEST(MyObjectAes, Defaults) {
    test::RecordingStream stream;
    const MyObjectAes engine(&stream);
    EXPECT_EQ(engine.m_modality, Decryption);
    EXPECT_EQ(engine.m_keyLength, 16);
    EXPECT_EQ(engine.m_operationMode, CBC);
    EXPECT_EQ(engine.CompressionDescriptor(), 0U);
    EXPECT_FALSE(engine.m_wiping);
    EXPECT_FALSE(engine.m_nameMangling);
    EXPECT_FALSE(engine.m_changeExtension);
    EXPECT_TRUE(engine.m_deleteOriginal);
    EXPECT_FALSE(engine.m_forceNormalAttribute);
    EXPECT_FALSE(engine.IsSucceeded());
    EXPECT_EQ(engine.GetProcessedBytes(), 0U);
    EXPECT_TRUE(engine.m_password.empty());
    EXPECT_FALSE(engine.m_exclusionList.m_caseSensitive);
    EXPECT_EQ(engine.m_exclusionList.MaskCount(), 0);
    EXPECT_EQ(engine.m_stream, &stream);
    EXPECT_EQ(engine.m_errorCount, 0);
}

TEST(MyObjectAes, CompressionDescriptorWord) {
    test::RecordingStream stream;
    MyObjectAes engine(&stream);
    engine.m_compressionEngine = Bzip2;
    engine.m_compressionLevel = 9;
    // The upper 16 bits carry the engine and the lower 16 bits the level: Bzip2 at level 9 reads
    // 0x00020009, and writing 0x00010005 splits back into Gzip and level 5.
    EXPECT_EQ(engine.CompressionDescriptor(), 0x00020009U);
    engine.SetCompressionDescriptor(0x00010005U);
    EXPECT_EQ(engine.m_compressionEngine, Gzip);
    EXPECT_EQ(engine.m_compressionLevel, 5);
}

TEST(MyObjectAes, SetPasswordStoresKeyLength) {
    test::RecordingStream stream;
    MyObjectAes engine(&stream);
    engine.SetPassword("secret", 32);
    EXPECT_EQ(engine.m_password.View(), "secret");
    EXPECT_EQ(engine.m_keyLength, 32);
}

// Matching ignores case unless m_caseSensitive is set, and "*.zip" needs the dot, so a bare "zip"
// is not excluded.
TEST(MyExclusionList, DefaultListAndCaseRule) {
    MyExclusionList list;
    list.SetList("*.zip *.rar *.gz *.bz *.bz2 *.ace *.aes *.cab");
    EXPECT_EQ(list.MaskCount(), 8);
    EXPECT_TRUE(list.Match("Photo.ZIP"));
    EXPECT_TRUE(list.Match("a.tar.gz"));
    EXPECT_FALSE(list.Match("notes.txt"));
    EXPECT_FALSE(list.Match("zip"));
    list.m_caseSensitive = true;
    EXPECT_FALSE(list.Match("Photo.ZIP"));
    EXPECT_TRUE(list.Match("photo.zip"));
}

TEST(MyExclusionList, MasksSplitOnAnyWhiteSpace) {
    MyExclusionList list;
    list.SetList("  a*\t\r\nb?c \f\v ");
    EXPECT_EQ(list.MaskCount(), 2);
    std::string token;
    // NextToken returns the offset just past the token it read: "a*" ends at 4 and "b?c" at 10.
    // When only white space remains it returns -1.
    EXPECT_EQ(list.NextToken(0, token), 4);
    EXPECT_EQ(token, "a*");
    EXPECT_EQ(list.NextToken(4, token), 10);
    EXPECT_EQ(token, "b?c");
    EXPECT_EQ(list.NextToken(10, token), -1);
    EXPECT_TRUE(list.Match("bxc"));

    list.SetList(" \t ");
    EXPECT_EQ(list.MaskCount(), 0);
    EXPECT_FALSE(list.Match("anything"));
    list.SetList("x");
    list.Clear();
    EXPECT_FALSE(list.Match("x"));
}

}  // namespace
