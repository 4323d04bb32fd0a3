#include "win/about/AboutText.h"

#include <Poco/Environment.h>

#include <QtGlobal>
#include <vector>

#include "engine/base/ProgramInfo.h"

#ifndef QV_README
#error "QV_README (the installed README's path) must be defined by the build"
#endif

namespace {

// Shorthand for the std::string values that programinfo returns.
QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// POCO numbers its releases as 0xMMmmpp00: 0x010B0000 is 1.11.0.
QString PocoVersion() {
    // The lowest byte is never shown, so a release number such as 0x01090400 reads as 1.9.4.
    const unsigned version = Poco::Environment::libraryVersion();
    return QStringLiteral("%1.%2.%3")
        .arg(version >> 24)
        .arg((version >> 16) & 0xFF)
        .arg((version >> 8) & 0xFF);
}

struct Library {
    QString name;  // with its version
    const char* description;
    const char* copyright;
};

}  // namespace

QString AboutVersionLine() {
    // QV_VERSION is pasted into the literal, so it must be a string literal macro; the build date
    // fills %1.
    return QStringLiteral("Quillvane Lite " QV_VERSION " (RELEASE Build %1)")
        .arg(FromStd(programinfo::BuildDate()));
}

QString AboutPlatformLine() {
    return FromStd(programinfo::SystemAndArchitecture()) + QStringLiteral(" - GUI Version.");
}

QString AboutInformation() {
    QString text = QStringLiteral(
        "1. WHAT IS QUILLVANE LITE?\n"
        "\n"
        "\"Drag and drop your files: your data stays yours.\"\n"
        "\n"
        "Quillvane Lite is a simple utility that encrypts and decrypts files with the "
        "AES (Rijndael) block cipher, in one of four modes of operation (CBC, CFB, ECB, OFB) "
        "with keys of 128, 192 or 256 bits. It can compress files with GZIP or BZIP2 before "
        "encrypting them. Type a password, type it again, and drag files and folders onto "
        "the window. A console version, quillcmd, does the same for scripts. "
        "The README file has more details:\n" QV_README
        "\n"
        "\n"
        "2. LIBRARY VERSIONS\n"
        "\n"
        "Quillvane Lite internally uses the following libraries for both encryption and data "
        "compression. Details are below:\n"
        "\n");
    // The order here is the order shown: the optional ISA-L entry follows zlib, and Qt is appended
    // after it.
    std::vector<Library> libraries = {
        {QStringLiteral("Crypto C++ Libraries ") + FromStd(programinfo::CryptoppVersion()),
         "A free C++ class library of cryptographic schemes.",
         "Compilation Copyright (c) 1995-2022 by Wei Dai. All rights reserved."},
        {QStringLiteral("Bzip 2 Compression library ") + FromStd(programinfo::Bzip2Version()),
         "A freely available, patent free, high-quality data compressor.",
         "Copyright (C) 1996-2019 Julian R Seward. All rights reserved."},
        {QStringLiteral("POCO C++ Libraries ") + PocoVersion(),
         "Portable C++ class libraries for network-centric applications.",
         "Copyright (c) 2004-2021, Applied Informatics Software Engineering GmbH. "
         "and Contributors."},
        {QStringLiteral("Zlib Compression library ") + FromStd(programinfo::ZlibVersion()),
         "A general-purpose lossless data-compression library.",
         "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler"},
    };
    // Listed only when the build checksums with it.
    const std::string isal = programinfo::IsalVersion();
    if (!isal.empty()) {
        libraries.push_back(
            {QStringLiteral("ISA-L Intelligent Storage Acceleration Library ") + FromStd(isal),
             "Optimized low-level functions for storage applications; here its CRC-32.",
             "Copyright (c) 2011-2019 Intel Corporation. All rights reserved."});
    }
    // qVersion gives the Qt version loaded at run time, which may differ from the one the program
    // was compiled against.
    libraries.push_back({QStringLiteral("Qt Libraries ") + QLatin1String(qVersion()),
                         "A cross-platform application and user interface framework.",
                         "Copyright (C) The Qt Company Ltd. and other contributors."});
    // Each entry becomes three lines plus a blank line, which keeps entries apart in the
    // plain-text box.
    for (const Library& library : libraries) {
        text += library.name + QLatin1Char('\n') + QLatin1String(library.description) +
                QLatin1Char('\n') + QLatin1String(library.copyright) + QStringLiteral("\n\n");
    }
    // The disclaimer as one paragraph: the box breaks its lines itself.
    const QString disclaimer =
        QString::fromLatin1(programinfo::kDisclaimer).trimmed().replace(QLatin1Char('\n'), ' ');
    // The licence section ends on '\n', like the sections before it, after the donation address.
    text += QStringLiteral("3. LICENSE\n\n") + QLatin1String(programinfo::kCopyright) +
            QLatin1Char('\n') + disclaimer + QLatin1Char('\n') +
            QStringLiteral(
                "\nQuillvane Lite is free of charge. If it is useful to you, please support "
                "its development: ") +
            kDonationAddress + QLatin1Char('\n');
    return text;
}
